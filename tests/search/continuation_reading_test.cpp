// Which queries make a scan read an entry's continuation lines: words and regexes look at every
// line of an entry, field comparisons at its first line's fields only, so a tree of comparisons
// alone lets the scan skip the continuation lines.

#include "search/compiled_matcher.hpp"
#include "search/query_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trawlex::search::matcher {
namespace {

std::string field(const std::string& name, const std::string& op, const std::string& value) {
    return R"({"type":"fieldMatch","field":")" + name + R"(","op":")" + op + R"(","value":")" + value + "\"}";
}

std::string text(const std::string& value) { return R"({"type":"text","value":")" + value + "\"}"; }

std::string regex(const std::string& pattern) { return R"({"type":"regex","pattern":")" + pattern + R"(","flags":""})"; }

std::string group(const std::string& type, const std::vector<std::string>& children) {
    std::string out = R"({"type":")" + type + R"(","children":[)";
    for (std::size_t i = 0; i < children.size(); ++i) out += (i ? "," : "") + children[i];
    return out + "]}";
}

std::string negated(const std::string& child) { return R"({"type":"not","child":)" + child + "}"; }

TEST(CompiledMatcher, ReadsContinuationLinesOnlyForWordsAndRegexes) {
    struct Case {
        std::string query;
        bool reads;
    };
    const std::vector<Case> cases = {
        // Comparisons of every operator, alone and combined.
        {field("level", "eq", "error"), false},
        {field("level", "notEq", "debug"), false},
        {field("message", "contains", "timeout"), false},
        {field("duration", "gt", "1000"), false},
        {field("status", "gte", "500"), false},
        {field("duration", "lt", "5"), false},
        {field("duration", "lte", "5"), false},
        {field("user", "gt", "bob"), false},
        {group("and", {field("level", "eq", "warn"), field("duration", "gt", "1000")}), false},
        {group("or", {field("level", "eq", "error"), field("level", "eq", "fatal")}), false},
        {negated(field("source", "eq", "test")), false},
        {group("and", {group("or", {field("level", "eq", "error"), field("status", "gte", "500")}),
                       negated(field("duration", "lt", "10"))}),
         false},
        {group("and", {}), false},
        {text(""), false},
        // A word or a regex anywhere in the tree reads every line.
        {text("NullPointerException"), true},
        {regex("at com\\\\.example\\\\..*"), true},
        {group("and", {field("level", "eq", "error"), text("timeout")}), true},
        {group("or", {field("duration", "gt", "1000"), regex("panic:")}), true},
        {negated(text("goroutine")), true},
    };
    for (const auto& c : cases) {
        auto tree = query::read_query(c.query);
        ASSERT_TRUE(tree) << c.query << ": " << tree.error().message;
        auto m = CompiledMatcher::compile(*tree);
        ASSERT_TRUE(m) << c.query << ": " << m.error().message;
        EXPECT_EQ(m->reads_continuation(), c.reads) << c.query;
    }
}

}  // namespace
}  // namespace trawlex::search::matcher
