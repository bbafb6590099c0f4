/*
 * Lets an Operation be absent without a separate flag, by keeping the enumerator and the empty
 * mark in the same stored byte.
 */
#pragma once
// An operation or none, in one byte: 255 stands for none.
#include <cstdint>

#include "gui/operations/operation.h"

namespace gui {

class OptionalOperation {
  public:
    constexpr OptionalOperation() = default;
    // An enumerator numbered 255 would read back as none, and a larger one would lose its upper
    // bits.
    constexpr OptionalOperation(operations::Operation operation)
        : value_(static_cast<std::uint8_t>(operation)) {}

    constexpr bool has_value() const { return value_ != none; }
    constexpr explicit operator bool() const { return has_value(); }
    // Requires has_value(), which is not checked here.
    constexpr operations::Operation operator*() const {
        return static_cast<operations::Operation>(value_);
    }
    constexpr void reset() { value_ = none; }
    // The value, leaving none behind.
    constexpr OptionalOperation take() {
        OptionalOperation taken = *this;
        reset();
        return taken;
    }

    friend constexpr bool operator==(OptionalOperation, OptionalOperation) = default;

  private:
    static constexpr std::uint8_t none = 255;
    std::uint8_t value_ = none;
};

static_assert(sizeof(OptionalOperation) == 1);

}  // namespace gui
