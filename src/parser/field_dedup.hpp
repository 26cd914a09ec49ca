#pragma once
// Repeated keys in one line: the last occurrence counts. Small lines compare keys directly;
// lines with many keys index them, so that no line costs quadratic time.

#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace trawlex::parser {

class FieldDedup {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    template <class V>
    void reset(const std::vector<std::pair<std::string_view, V>>& members) {
        indexed_ = members.size() > kDirectLimit;
        // The index of one huge line is not kept for the small ones after it.
        if (last_.bucket_count() > kKeptBuckets) std::unordered_map<std::string_view, std::size_t>().swap(last_);
        if (!indexed_) return;
        last_.clear();
        for (std::size_t i = 0; i < members.size(); ++i) last_[members[i].first] = i;
    }

    template <class V>
    std::size_t last_index_of(const std::vector<std::pair<std::string_view, V>>& members, std::string_view key) const {
        if (indexed_) {
            auto it = last_.find(key);
            return it == last_.end() ? npos : it->second;
        }
        for (std::size_t i = members.size(); i-- > 0;) {
            if (members[i].first == key) return i;
        }
        return npos;
    }

    template <class V>
    bool is_last(const std::vector<std::pair<std::string_view, V>>& members, std::size_t i) const {
        if (indexed_) return last_.find(members[i].first)->second == i;
        for (std::size_t j = i + 1; j < members.size(); ++j) {
            if (members[j].first == members[i].first) return false;
        }
        return true;
    }

private:
    static constexpr std::size_t kDirectLimit = 16;
    static constexpr std::size_t kKeptBuckets = 4096;
    bool indexed_ = false;
    std::unordered_map<std::string_view, std::size_t> last_;
};

}  // namespace trawlex::parser
