#pragma once
// Query trees that no search can run, each with the reason its search ends with: patterns the
// regular-expression engine rejects (JavaScript takes all but the unclosed groups) and trees
// that do not read. A named group as JavaScript writes it, (?<name>...), is not among them: the
// search rewrites it into the engine's (?P<name>...).

#include <string>
#include <vector>

namespace trawlex::testing {

struct UnrunnableQuery {
    std::string what;
    std::string tree;    // the JSON text a search is given
    std::string reason;  // the text of the search's `error`
};

// Runs, unlike the lookbehind it resembles.
inline const std::string kJavaScriptNamedGroup = R"({"type":"regex","pattern":"(?<word>request) 1","flags":""})";

inline std::string regex_tree(const std::string& escaped_pattern) {
    return R"({"type":"regex","pattern":")" + escaped_pattern + R"(","flags":""})";
}

// `nots` not nodes around one text node: one level of nesting each, the text node one more.
inline std::string nested_nots(int nots) {
    std::string tree;
    for (int i = 0; i < nots; ++i) tree += R"({"type":"not","child":)";
    tree += R"({"type":"text","value":"request"})";
    tree += std::string(static_cast<std::size_t>(nots), '}');
    return tree;
}

inline const std::vector<UnrunnableQuery>& unrunnable_queries() {
    static const std::vector<UnrunnableQuery> cases = {
        {"a backreference", regex_tree(R"((a)\\1)"), R"(Invalid regex: invalid escape sequence: \1)"},
        {"a lookahead", regex_tree("request(?= 1)"), "Invalid regex: invalid perl operator: (?="},
        {"a lookbehind", regex_tree("(?<=request )1"), "Invalid regex: invalid perl operator: (?<"},
        {"unclosed groups", regex_tree("((("), "Invalid regex: missing ): ((("},
        {"an unknown node type", R"({"type":"phrase","value":"request"})",
         "Invalid query: unknown variant `phrase`, expected one of `and`, `or`, `not`, `fieldMatch`, `text`, "
         "`regex`"},
        {"the operator like", R"({"type":"fieldMatch","field":"msg","op":"like","value":"request"})",
         "Invalid query: unknown variant `like`, expected one of `eq`, `notEq`, `contains`, `gt`, `lt`, `gte`, "
         "`lte`"},
        {"a tree 128 levels deep", nested_nots(127),
         "Invalid query: recursion limit exceeded: nested deeper than 127 levels"},
    };
    return cases;
}

}  // namespace trawlex::testing
