#pragma once
// The output of the current operation: one growing text that keeps count of every edit other than
// an append, so that a view laid out on it can extend its layout on appends and knows when it has
// to start over.
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace gui {

class OutputText {
  public:
    OutputText() = default;
    OutputText(std::string_view text) : text_(text) {}
    OutputText& operator=(std::string_view text) {
        text_.assign(text);
        ++replacements_;
        return *this;
    }

    void append(std::string_view piece) { text_.append(piece); }
    void clear() {
        text_.clear();
        ++replacements_;
    }
    // Removing the beginning is counted as such; any other removal counts as a replacement.
    void erase(size_t position, size_t count) {
        const size_t before = text_.size();
        text_.erase(position, count);
        if (position == 0)
            dropped_front_ += before - text_.size();
        else
            ++replacements_;
    }

    size_t size() const { return text_.size(); }
    bool empty() const { return text_.empty(); }
    const char* data() const { return text_.data(); }
    char operator[](size_t index) const { return text_[index]; }
    std::string_view view() const { return text_; }

    // How often the text was replaced or cleared, and how many bytes were removed from its
    // beginning in all; appends change neither.
    std::uint64_t replacements() const { return replacements_; }
    std::uint64_t dropped_front() const { return dropped_front_; }

    friend bool operator==(const OutputText& a, std::string_view b) { return a.text_ == b; }
    friend std::ostream& operator<<(std::ostream& out, const OutputText& text) {
        return out << text.text_;
    }

  private:
    std::string text_;
    std::uint64_t replacements_ = 0;
    std::uint64_t dropped_front_ = 0;
};

}  // namespace gui
