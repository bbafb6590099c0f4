#pragma once
// The only type that ever holds a password: every clear, replacement, reallocation and destruction
// overwrites its whole capacity with zeros. Clearing and destruction also zero the unused stack
// below the caller, where copies made while the text was handled may be left. The storage is
// pages of its own, locked in memory and left out of core dumps (platform/secret_pages.h), so its
// capacity is always whole pages less the terminator.
#include <cstddef>
#include <string_view>

namespace platform {

class WipingText {
  public:
    WipingText() = default;
    explicit WipingText(std::string_view text) { append(text); }
    WipingText(WipingText&& other) noexcept;
    WipingText& operator=(WipingText&& other) noexcept;
    WipingText(const WipingText&) = delete;
    WipingText& operator=(const WipingText&) = delete;
    ~WipingText() { release(); }

    std::string_view view() const { return {data_ ? data_ : "", size_}; }
    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    // Always NUL-terminated storage of capacity() + 1 bytes, for text widgets that edit in place.
    char* data();

    void append(std::string_view text);
    // Makes room for `capacity` bytes (plus the terminator), wiping the old storage if it moves.
    void reserve(size_t capacity);
    // Sets the length after an in-place edit of data(); bytes past it are wiped.
    void set_size(size_t size);
    void clear();

  private:
    void release();
    char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace platform
