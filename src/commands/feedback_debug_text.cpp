/*
 * Turns a list of JSON values into typed text, naming each value's kind before its contents.
 * debug_text collapses repeated keys in a copy and hands the list to append_items, which calls
 * append_value for each element; append_value goes back to append_items for nested arrays and to
 * itself for object members. The functions share nothing but the output string, to which each one
 * appends in order, so the text comes out depth first.
 */
#include "commands/feedback_debug_text.hpp"

#include "base/json_writer.hpp"
#include "base/utf8.hpp"

#include <fmt/format.h>

#include <cstdint>

namespace trawlex::commands::feedback {

namespace {

void append_quoted(std::string& out, const std::string& s) {
    out.push_back('"');
    // By code point, so that the C1 controls (two bytes each in UTF-8) are escaped as well.
    for (std::size_t i = 0; i < s.size();) {
        // next_code_point moves i past the character it decodes, which is why the loop header has
        // no increment.
        const char32_t cp = base::next_code_point(s, i);
        switch (cp) {
            case U'"': out += "\\\""; break;
            case U'\\': out += "\\\\"; break;
            case U'\n': out += "\\n"; break;
            case U'\r': out += "\\r"; break;
            case U'\t': out += "\\t"; break;
            case U'\0': out += "\\0"; break;
            default:
                if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
                    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
                } else {
                    base::append_code_point(out, cp);
                }
        }
    }
    out.push_back('"');
}

// Declared early because arrays and values recurse into each other.
void append_value(std::string& out, const base::Json& v);

void append_items(std::string& out, const std::vector<base::Json>& items) {
    out.push_back('[');
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";
        append_value(out, items[i]);
    }
    out.push_back(']');
}

void append_value(std::string& out, const base::Json& v) {
    switch (v.kind()) {
        case base::Json::Kind::Null: out += "Null"; return;
        case base::Json::Kind::Bool: out += v.as_bool() ? "Bool(true)" : "Bool(false)"; return;
        case base::Json::Kind::Int: out += fmt::format("Number({})", v.as_int()); return;
        case base::Json::Kind::Uint: out += fmt::format("Number({})", v.as_uint()); return;
        case base::Json::Kind::Float:
            out += "Number(";
            base::append_json_double(out, v.as_float());
            out.push_back(')');
            return;
        case base::Json::Kind::String:
            out += "String(";
            append_quoted(out, v.as_string());
            out.push_back(')');
            return;
        case base::Json::Kind::Array:
            out += "Array ";
            append_items(out, v.as_array());
            return;
        case base::Json::Kind::Object: {
            out += "Object {";
            const auto& members = v.as_object();
            for (std::size_t i = 0; i < members.size(); ++i) {
                if (i > 0) out += ", ";
                // Keys are quoted bare, without the String(...) wrapper that string values get:
                // {"a": String("b")}.
                append_quoted(out, members[i].first);
                out += ": ";
                append_value(out, members[i].second);
            }
            out.push_back('}');
            return;
        }
    }
}

}  // namespace

std::string debug_text(const std::vector<base::Json>& values) {
    // The collapse edits values in place, while the caller's list is const.
    std::vector<base::Json> collapsed = values;
    for (auto& v : collapsed) base::collapse_duplicate_keys(v);
    std::string out;
    append_items(out, collapsed);
    return out;
}

}  // namespace trawlex::commands::feedback
