#pragma once
// Fallible functions return a value or a text meant for a person.
#include <expected>
#include <string>

namespace platform {

template <class T>
using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) {
    return std::unexpected(std::move(text));
}

}  // namespace platform
