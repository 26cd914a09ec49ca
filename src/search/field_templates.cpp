/*
 * Builds RE2 pattern texts by putting a quoted field name and value into fixed templates. The
 * public functions differ only in their template and share fill() for the substitution. Nothing is
 * compiled here, so a pattern error shows only when a caller compiles the result.
 */
#include "search/field_templates.hpp"

#include <re2/re2.h>

namespace trawlex::search::matcher {

namespace {

// Fills {0} with the field and {1} with the value, both escaped; other braces stay literal.
std::string fill(std::string_view pattern, std::string_view field, std::string_view value) {
    const std::string f = RE2::QuoteMeta(re2::StringPiece(field.data(), field.size()));
    const std::string v = RE2::QuoteMeta(re2::StringPiece(value.data(), value.size()));
    std::string out;
    out.reserve(pattern.size() + 3 * f.size() + 3 * v.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // Only the template is scanned, so braces inside the field or value are never taken for
        // placeholders.
        if (pattern.substr(i, 3) == "{0}") {
            out += f;
            i += 2;
        } else if (pattern.substr(i, 3) == "{1}") {
            out += v;
            i += 2;
        } else {
            out.push_back(pattern[i]);
        }
    }
    return out;
}

}  // namespace

std::string equals_expression(std::string_view field, std::string_view value) {
    // In the key=value branch the delimiters on both sides keep a=5 from matching inside ba=5 or
    // a=55.
    return fill(R"re((?i)(?:"{0}"\s*:\s*"?{1}|(?:^|[\s{,\["]){0}={1}(?:$|[\s},\]"])))re", field, value);
}

std::string contains_expression(std::string_view field, std::string_view value) {
    return fill(
        R"re((?i)(?:"{0}"\s*:\s*"[^"]*{1}[^"]*")re"
        R"re(|(?:^|[\s{,\["]){0}="[^"]*{1}[^"]*"|(?:^|[\s{,\["]){0}=[^\s,}\]"]*{1}))re",
        field, value);
}

std::string occurrence_expression(std::string_view field) {
    // Group 4 may be empty, so a= still counts as an occurrence.
    return fill(
        R"re((?i)(?:"{0}"\s*:\s*(?:"([^"]*)"|(-?(?:0|[1-9][0-9]*)(?:\.[0-9]+)?(?:[eE][+-]?[0-9]+)?)))re"
        R"re(|(?:^|[\s{,\["]){0}=(?:"([^"]*)"|([^\s,}\]"]*))))re",
        field, {});
}

}  // namespace trawlex::search::matcher
