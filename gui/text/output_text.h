#pragma once
// The output of the current operation: one growing text that keeps count of every edit other than
// an append, so that a view laid out on it can extend its layout on appends and knows when it has
// to start over.
#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace gui {

class OutputText {
  public:
    OutputText() = default;
    OutputText(std::string_view text) : buffer_(text) {}
    OutputText& operator=(std::string_view text) {
        buffer_.assign(text);
        begin_ = 0;
        ++replacements_;
        return *this;
    }

    void append(std::string_view piece) {
        // Room freed at the front is used again before the buffer grows, so cutting the
        // beginning off copies what stays only when the buffer is full.
        if (begin_ > 0 && buffer_.size() + piece.size() > buffer_.capacity()) compact();
        buffer_.append(piece);
    }
    void clear() {
        buffer_.clear();
        begin_ = 0;
        ++replacements_;
    }
    // Removing the beginning is counted as such; any other removal counts as a replacement.
    void erase(size_t position, size_t count) {
        count = std::min(count, size() - position);
        if (position == 0) {
            begin_ += count;
            dropped_front_ += count;
        } else {
            buffer_.erase(begin_ + position, count);
            ++replacements_;
        }
    }
    // Counts `count` bytes as appended and at once removed from the beginning of an empty text,
    // without copying them: for output that a cut drops as soon as it arrives.
    void skip(size_t count) { dropped_front_ += count; }
    // Hands back the memory the text does not use: the room before and after it.
    void release_spare() {
        compact();
        buffer_.shrink_to_fit();
    }

    size_t size() const { return buffer_.size() - begin_; }
    bool empty() const { return size() == 0; }
    const char* data() const { return buffer_.data() + begin_; }
    char operator[](size_t index) const { return buffer_[begin_ + index]; }
    std::string_view view() const { return std::string_view(buffer_).substr(begin_); }
    // Bytes held for the text, used or not.
    size_t capacity() const { return buffer_.capacity(); }

    // How often the text was replaced or cleared, and how many bytes were removed from its
    // beginning in all; appends change neither.
    std::uint64_t replacements() const { return replacements_; }
    std::uint64_t dropped_front() const { return dropped_front_; }

    friend bool operator==(const OutputText& a, std::string_view b) { return a.view() == b; }
    friend std::ostream& operator<<(std::ostream& out, const OutputText& text) {
        return out << text.view();
    }

  private:
    void compact() {
        buffer_.erase(0, begin_);
        begin_ = 0;
    }

    std::string buffer_;
    size_t begin_ = 0;  // the text is buffer_ from here on
    std::uint64_t replacements_ = 0;
    std::uint64_t dropped_front_ = 0;
};

}  // namespace gui
