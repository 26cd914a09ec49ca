#pragma once
// The ordering field comparisons (gt, lt, gte, lte): true when any occurrence of the field in the
// text compares so with the value, as numbers when both read as JSON numbers, otherwise as texts
// with ASCII letters lowered.

#include "base/result.hpp"
#include "search/decimal.hpp"
#include "search/query_node.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace trawlex::search::matcher {

class FieldOrder {
public:
    // `op` is one of Gt, Lt, Gte, Lte. Fails with the engine's message when the field's
    // expression cannot be compiled.
    static base::Result<FieldOrder> compile(std::string_view field, query::FieldOp op, std::string_view value);

    bool matches(std::string_view text) const;
    // Whether one occurrence's value, as the occurrence expression captures it, passes.
    bool value_passes(std::string_view value) const;

    // A copy with the expression compiled anew; shared should that fail.
    FieldOrder clone_with_own_expression() const;

private:
    FieldOrder() = default;
    bool holds(int order) const;  // whether an occurrence ordered so against the value passes

    std::shared_ptr<const re2::RE2> occurrences_;
    query::FieldOp op_ = query::FieldOp::Gt;
    std::string value_lower_;
    std::optional<Decimal> value_number_;
};

}  // namespace trawlex::search::matcher
