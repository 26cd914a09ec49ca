#pragma once
// Lines carried together in one buffer, so a fast stream costs one allocation and one hand-over
// per batch rather than per line.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trawlex::ingest {

class LineBatch {
public:
    void add(std::string_view line) {
        bytes_.append(line);
        ends_.push_back(bytes_.size());
    }
    // For a line built in place: append its bytes to `buffer()`, then `end_line()`.
    std::string& buffer() { return bytes_; }
    void end_line() { ends_.push_back(bytes_.size()); }

    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    std::size_t byte_size() const { return bytes_.size(); }
    // Where line `i` ends in `buffer()`.
    std::size_t end_of(std::size_t i) const { return ends_[i]; }
    std::string_view operator[](std::size_t i) const {
        const std::size_t from = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(bytes_).substr(from, ends_[i] - from);
    }
    void clear() {
        bytes_.clear();
        ends_.clear();
    }
    // Adds the first `count` lines of `other` after these.
    void append(const LineBatch& other, std::size_t count) {
        if (count == 0) return;
        const std::size_t base = bytes_.size();
        bytes_.append(other.bytes_, 0, other.ends_[count - 1]);
        for (std::size_t i = 0; i < count; ++i) ends_.push_back(base + other.ends_[i]);
    }

private:
    std::string bytes_;
    std::vector<std::size_t> ends_;
};

}  // namespace trawlex::ingest
