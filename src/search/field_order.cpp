#include "search/field_order.hpp"

#include "formats/loaded_format.hpp"
#include "search/field_templates.hpp"
#include "search/regex_copy.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <array>

namespace trawlex::search::matcher {

namespace {

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    }
    return out;
}

// What may stand before a field name: the occurrence expression's leading class.
bool is_delimiter(char c) { return std::string_view(" \t\n\f\r{,[\"").find(c) != std::string_view::npos; }

int order_of_texts(std::string_view occurrence, std::string_view value_lower) {
    const std::string lowered = lower_ascii(occurrence);
    const int c = std::string_view(lowered).compare(value_lower);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

base::Result<FieldOrder> FieldOrder::compile(std::string_view field, query::FieldOp op, std::string_view value) {
    auto regex = std::make_shared<const RE2>(occurrence_expression(field), formats::loader::regex_options());
    if (!regex->ok()) return base::make_error(regex->error());
    FieldOrder order;
    order.occurrences_ = std::move(regex);
    order.op_ = op;
    order.value_lower_ = lower_ascii(value);
    order.value_number_ = read_decimal(value);
    return order;
}

FieldOrder FieldOrder::clone_with_own_expression() const {
    FieldOrder copy(*this);
    copy.occurrences_ = own_copy(occurrences_);
    return copy;
}

bool FieldOrder::holds(int order) const {
    switch (op_) {
        case query::FieldOp::Gt: return order > 0;
        case query::FieldOp::Lt: return order < 0;
        case query::FieldOp::Gte: return order >= 0;
        case query::FieldOp::Lte: return order <= 0;
        default: return false;
    }
}

bool FieldOrder::value_passes(std::string_view value) const {
    std::optional<Decimal> number;
    if (value_number_ && (number = read_decimal(value))) return holds(compare(*number, *value_number_));
    return holds(order_of_texts(value, value_lower_));
}

bool FieldOrder::matches(std::string_view text) const {
    const re2::StringPiece whole(text.data(), text.size());
    re2::StringPiece found_match;
    std::array<re2::StringPiece, 5> groups;
    std::size_t pos = 0;
    // Finding where an occurrence lies needs no groups, which keeps the search on the engine's
    // fast path; the groups are then read from that short span alone.
    while (pos <= text.size() && occurrences_->Match(whole, pos, whole.size(), RE2::UNANCHORED, &found_match, 1)) {
        const std::size_t begin = static_cast<std::size_t>(found_match.data() - whole.data());
        const std::size_t end = begin + found_match.size();
        if (!occurrences_->Match(whole, begin, end, RE2::ANCHOR_BOTH, groups.data(), static_cast<int>(groups.size()))) {
            break;  // cannot happen: the span is a match
        }
        std::string_view value;
        for (std::size_t g = 1; g < groups.size(); ++g) {
            if (groups[g].data() != nullptr) {
                value = std::string_view(groups[g].data(), groups[g].size());
                break;
            }
        }
        if (value_passes(value)) return true;
        // The occurrence's last byte may also lead the next one (the closing quote of a="1"a=5):
        // search again from it. Such an occurrence spans more than that byte, so this moves on.
        pos = end > begin + 1 && is_delimiter(text[end - 1]) ? end - 1 : std::max(end, pos + 1);
    }
    return false;
}

}  // namespace trawlex::search::matcher
