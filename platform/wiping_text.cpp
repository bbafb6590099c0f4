#include "platform/wiping_text.h"

#include <string.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "platform/secret_pages.h"

namespace platform {
namespace {

// Code that handles the text leaves copies of it below the caller's frame: vector registers that
// string functions loaded it into, saved there by the dynamic linker's symbol resolution or by a
// signal frame. Those frames are dead once the text is wiped, so zeroing the stack below the
// wiping frame removes the copies.
__attribute__((noinline)) void clear_dead_stack() {
    char below[64 << 10];
    explicit_bzero(below, sizeof(below));
}

}  // namespace

WipingText::WipingText(WipingText&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

WipingText& WipingText::operator=(WipingText&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

char* WipingText::data() {
    if (!data_) reserve(15);
    return data_;
}

void WipingText::reserve(size_t capacity) {
    if (data_ && capacity <= capacity_) return;
    // The storage is whole pages of its own, all of which the text may use.
    const size_t storage = secret_pages_size(std::max(capacity, capacity_ * 2) + 1);
    char* grown = allocate_secret_pages(storage);
    if (data_) {
        memcpy(grown, data_, size_);
        release_secret_pages(data_, capacity_ + 1);
    }
    data_ = grown;
    capacity_ = storage - 1;
}

void WipingText::append(std::string_view text) {
    if (text.empty()) return;
    const char* source = text.data();
    // Text from our own storage must be read from where reserve() moves it.
    bool own =
        data_ && std::less_equal<>()(data_, source) && std::less<>()(source, data_ + capacity_ + 1);
    size_t offset = own ? static_cast<size_t>(source - data_) : 0;
    reserve(size_ + text.size());
    if (own) source = data_ + offset;
    memmove(data_ + size_, source, text.size());
    size_ += text.size();
    data_[size_] = '\0';
}

void WipingText::set_size(size_t size) {
    size_ = std::min(size, capacity_);
    if (data_) explicit_bzero(data_ + size_, capacity_ + 1 - size_);
}

void WipingText::clear() {
    if (data_) {
        explicit_bzero(data_, capacity_ + 1);
        clear_dead_stack();
    }
    size_ = 0;
}

void WipingText::release() {
    if (data_) {
        release_secret_pages(data_, capacity_ + 1);
        clear_dead_stack();
    }
    data_ = nullptr;
    size_ = capacity_ = 0;
}

}  // namespace platform
