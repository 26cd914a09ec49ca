// JSON lines: one object per line, read with simdjson; a line whose numbers simdjson cannot
// hold (integers past 64 bits) is read again by the strict tree reader, which keeps them as
// floating-point numbers. Numbers past a double's range reach the tree reader as strings of
// their literal text.

#include "base/json_reader.hpp"
#include "base/json_writer.hpp"
#include "base/unicode.hpp"
#include "parser/field_dedup.hpp"
#include "parser/field_extract.hpp"
#include "parser/line_parts.hpp"
#include "parser/scratch_limit.hpp"
#include "text/json_number_text.hpp"
#include "text/timestamp_layout.hpp"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <vector>

namespace trawlex::parser::json {

using formats::loader::LoadedFormat;
using types::LogLevel;

namespace {

constexpr std::size_t kMaxDepth = 128;

LogLevel numeric_level(std::uint64_t v) {
    if (v <= 15) return LogLevel::Trace;
    if (v <= 25) return LogLevel::Debug;
    if (v <= 35) return LogLevel::Info;
    if (v <= 45) return LogLevel::Warn;
    if (v <= 55) return LogLevel::Error;
    return LogLevel::Fatal;
}

void append_u64(std::string& out, std::uint64_t v) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, end);
}

void append_i64(std::string& out, std::int64_t v) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, end);
}

// The members of a nested object, a repeated key kept once with its last value (as at the top).
template <class Fn>
void for_each_unique_member(const simdjson::dom::object& object, Fn&& fn) {
    std::vector<std::pair<std::string_view, simdjson::dom::element>> members;
    for (auto member : object) members.emplace_back(member.key, member.value);
    FieldDedup dedup;
    dedup.reset(members);
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (dedup.is_last(members, i)) fn(members[i].first, members[i].second);
    }
}

// The same rule for values read by the tree reader.
base::Json unique_members(const base::Json& v) {
    if (v.is_array()) {
        base::Json::Array items;
        for (const auto& item : v.as_array()) items.push_back(unique_members(item));
        return base::Json(std::move(items));
    }
    if (!v.is_object()) return v;
    std::vector<std::pair<std::string_view, const base::Json*>> members;
    for (const auto& [key, value] : v.as_object()) members.emplace_back(key, &value);
    FieldDedup dedup;
    dedup.reset(members);
    base::Json::Object out;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (dedup.is_last(members, i)) out.emplace_back(std::string(members[i].first), unique_members(*members[i].second));
    }
    return base::Json(std::move(out));
}

// Uniform access to the two value types a line may be read into.
struct SimdAccess {
    using Value = simdjson::dom::element;

    static bool is_string(const Value& v) { return v.type() == simdjson::dom::element_type::STRING; }
    static std::string_view string(const Value& v) { return v.get_string().value_unsafe(); }
    static bool is_number(const Value& v) {
        const auto t = v.type();
        return t == simdjson::dom::element_type::INT64 || t == simdjson::dom::element_type::UINT64 ||
               t == simdjson::dom::element_type::DOUBLE;
    }
    static double as_double(const Value& v) {
        switch (v.type()) {
            case simdjson::dom::element_type::INT64: return static_cast<double>(v.get_int64().value_unsafe());
            case simdjson::dom::element_type::UINT64: return static_cast<double>(v.get_uint64().value_unsafe());
            default: return v.get_double().value_unsafe();
        }
    }
    // A number written as a plain non-negative integer.
    static bool plain_uint(const Value& v, std::uint64_t& out) {
        if (v.type() == simdjson::dom::element_type::UINT64) {
            out = v.get_uint64().value_unsafe();
            return true;
        }
        if (v.type() == simdjson::dom::element_type::INT64 && v.get_int64().value_unsafe() >= 0) {
            out = static_cast<std::uint64_t>(v.get_int64().value_unsafe());
            return true;
        }
        return false;
    }
    static void append_compact(std::string& out, const Value& v) {
        using T = simdjson::dom::element_type;
        switch (v.type()) {
            case T::NULL_VALUE: out.append("null"); break;
            case T::BOOL: out.append(v.get_bool().value_unsafe() ? "true" : "false"); break;
            case T::INT64: append_i64(out, v.get_int64().value_unsafe()); break;
            case T::UINT64: append_u64(out, v.get_uint64().value_unsafe()); break;
            case T::DOUBLE: base::append_json_double(out, v.get_double().value_unsafe()); break;
            case T::STRING: base::append_json_string(out, string(v)); break;
            case T::ARRAY: {
                out.push_back('[');
                bool first = true;
                for (Value item : simdjson::dom::array(v.get_array().value_unsafe())) {
                    if (!first) out.push_back(',');
                    first = false;
                    append_compact(out, item);
                }
                out.push_back(']');
                break;
            }
            case T::OBJECT: {
                out.push_back('{');
                bool first = true;
                for_each_unique_member(v.get_object().value_unsafe(), [&](std::string_view key, const Value& item) {
                    if (!first) out.push_back(',');
                    first = false;
                    base::append_json_string(out, key);
                    out.push_back(':');
                    append_compact(out, item);
                });
                out.push_back('}');
                break;
            }
        }
    }
    static base::Json to_json(const Value& v) {
        using T = simdjson::dom::element_type;
        switch (v.type()) {
            case T::NULL_VALUE: return base::Json();
            case T::BOOL: return base::Json(v.get_bool().value_unsafe());
            case T::INT64: return base::Json(static_cast<std::int64_t>(v.get_int64().value_unsafe()));
            case T::UINT64: return base::Json(static_cast<std::uint64_t>(v.get_uint64().value_unsafe()));
            case T::DOUBLE: return base::Json(v.get_double().value_unsafe());
            case T::STRING: return base::Json(string(v));
            case T::ARRAY: {
                base::Json::Array items;
                for (Value item : simdjson::dom::array(v.get_array().value_unsafe())) items.push_back(to_json(item));
                return base::Json(std::move(items));
            }
            case T::OBJECT: {
                base::Json::Object members;
                for_each_unique_member(v.get_object().value_unsafe(), [&](std::string_view key, const Value& item) {
                    members.emplace_back(std::string(key), to_json(item));
                });
                return base::Json(std::move(members));
            }
        }
        return base::Json();
    }
};

struct TreeAccess {
    using Value = const base::Json*;

    static bool is_string(Value v) { return v->is_string(); }
    static std::string_view string(Value v) { return v->as_string(); }
    static bool is_number(Value v) { return v->is_number(); }
    static double as_double(Value v) { return v->as_double(); }
    static bool plain_uint(Value v, std::uint64_t& out) {
        if (v->kind() != base::Json::Kind::Uint) return false;
        out = v->as_uint();
        return true;
    }
    static void append_compact(std::string& out, Value v) { base::JsonWriter(out).value(unique_members(*v)); }
    static base::Json to_json(Value v) { return unique_members(*v); }
};

template <class A>
class FieldValue final : public JsonFieldValue {
public:
    FieldValue(const typename A::Value& v, std::string& scratch) : v_(v), scratch_(scratch) {}
    std::string_view text() const override {
        if (A::is_string(v_)) return A::string(v_);
        scratch_.clear();
        A::append_compact(scratch_, v_);
        return scratch_;
    }
    base::Json value() const override { return A::to_json(v_); }

private:
    const typename A::Value& v_;
    std::string& scratch_;
};

struct Scratch {
    simdjson::dom::parser parser;
    std::vector<char> padded;
    std::string timestamp_raw;
    std::string message;
    std::string field_text;
    std::vector<std::pair<std::string_view, simdjson::dom::element>> simd_members;
    std::vector<std::pair<std::string_view, const base::Json*>> tree_members;
    FieldDedup dedup;
    base::Json tree;  // the last line read by the tree reader, which the parts may view
    std::string quoted;  // the line with its out-of-range numbers as strings
    bool numbers_quoted = false;  // whether the tree was read from `quoted`

    // Drops what one huge line left behind, so that no thread keeps it for good; the parts of
    // the previous line are no longer viewed by then.
    void release_large() {
        if (parser.capacity() > kLargeLine) parser = simdjson::dom::parser();
        release_if_large(padded);
        release_if_large(timestamp_raw);
        release_if_large(message);
        release_if_large(field_text);
        release_if_large(simd_members);
        release_if_large(tree_members);
        release_if_large(quoted);
        if (!tree.is_null()) tree = base::Json();
    }
};

Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

// Whether the value of the last member named `key`, as written in the line, satisfies `test`.
// For the rare questions the values read cannot answer.
template <class Test>
bool last_token_is(std::string_view line, std::string_view key, Test&& test) {
    thread_local simdjson::ondemand::parser shared;
    simdjson::ondemand::parser own;
    auto& parser = line.size() > kLargeLine ? own : shared;
    const simdjson::padded_string padded(line);
    simdjson::ondemand::document doc;
    if (parser.iterate(padded).get(doc) != simdjson::SUCCESS) return false;
    simdjson::ondemand::object object;
    if (doc.get_object().get(object) != simdjson::SUCCESS) return false;
    bool holds = false;
    for (auto field : object) {
        std::string_view name;
        if (field.unescaped_key().get(name) != simdjson::SUCCESS) return false;
        if (name != key) continue;
        std::string_view token;
        if (field.value().raw_json_token().get(token) != simdjson::SUCCESS) return false;
        holds = test(token);
    }
    return holds;
}

// Both readers read "-0" as the integer 0, so a zero level is checked against the line itself.
bool written_negative(std::string_view line, std::string_view key) {
    if (line.find("-0") == std::string_view::npos) return false;
    return last_token_is(line, key, [](std::string_view token) { return token.starts_with('-'); });
}

// Whether the last member named `key` is written as a number. On a line whose numbers past a
// double's range were read as strings, such a string is no level word.
bool written_as_number(std::string_view line, std::string_view key) {
    return last_token_is(line, key, [](std::string_view token) { return !token.starts_with('"'); });
}

// The member that holds the message: the first body field name the line holds as written, else
// the first it holds in another letter case (journald's "MESSAGE", OpenTelemetry's "Body"); the
// last of equal keys counts. npos when there is none.
template <class V>
std::size_t body_member(const std::vector<std::pair<std::string_view, V>>& members, const LoadedFormat& f,
                        const FieldDedup& dedup) {
    for (const auto& name : f.body_fields) {
        if (const std::size_t i = dedup.last_index_of(members, name); i != FieldDedup::npos) return i;
    }
    for (const auto& name : f.body_fields) {
        for (std::size_t i = members.size(); i-- > 0;) {
            if (base::equals_ignoring_ascii_case(members[i].first, name)) return i;
        }
    }
    return FieldDedup::npos;
}

template <class A>
bool extract(std::string_view line, const std::vector<std::pair<std::string_view, typename A::Value>>& members,
             const LoadedFormat& f, Detail detail, LineParts& out, FieldSink* sink, Scratch& s,
             const std::optional<types::Timestamp>& reference) {
    s.dedup.reset(members);
    const auto lookup = [&](std::string_view name) -> const typename A::Value* {
        const std::size_t i = s.dedup.last_index_of(members, name);
        return i == FieldDedup::npos ? nullptr : &members[i].second;
    };

    for (const auto& name : f.timestamp_fields) {
        const auto* v = lookup(name);
        if (v == nullptr) continue;
        if (A::is_number(*v)) {
            if (auto ts = epoch_from_double(A::as_double(*v))) {
                s.timestamp_raw.clear();
                A::append_compact(s.timestamp_raw, *v);
                out.timestamp = ts;
                out.timestamp_raw = s.timestamp_raw;
                break;
            }
        } else if (A::is_string(*v)) {
            if (auto ts = f.parse_timestamp(A::string(*v), reference)) {
                out.timestamp = ts;
                out.timestamp_raw = A::string(*v);
                break;
            }
        }
    }

    for (const auto& name : f.level_fields) {
        const auto* v = lookup(name);
        if (v == nullptr) continue;
        std::uint64_t n = 0;
        if (A::plain_uint(*v, n) && (n != 0 || !written_negative(line, name))) {
            out.level = numeric_level(n);
            break;
        }
        if (A::is_string(*v)) {
            if (s.numbers_quoted && written_as_number(line, name)) continue;
            out.level = f.map_level(A::string(*v));
            break;
        }
    }

    if (detail == Detail::time_level) return true;
    const std::size_t body = body_member(members, f, s.dedup);
    if (body == FieldDedup::npos) {
        // A line without a body field shows its own text rather than a blank row.
        out.message = base::trim_white_space(line);
    } else if (const auto& v = members[body].second; A::is_string(v)) {
        out.message = A::string(v);
    } else {
        s.message.clear();
        A::append_compact(s.message, v);
        out.message = s.message;
    }

    if (detail != Detail::full || sink == nullptr) return true;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const auto& [key, value] = members[i];
        if (i == body || field_extract::is_well_known_field(key, f) || !s.dedup.is_last(members, i)) continue;
        sink->json_field(key, FieldValue<A>(value, s.field_text));
    }
    return true;
}

bool parse_with_tree(std::string_view line, const LoadedFormat& f, Detail detail, LineParts& out, FieldSink* sink,
                     Scratch& s, const std::optional<types::Timestamp>& reference) {
    auto tree = base::parse_json(line, static_cast<int>(kMaxDepth));
    if (!tree && quote_out_of_range_numbers(line, s.quoted)) {
        tree = base::parse_json(s.quoted, static_cast<int>(kMaxDepth));
        s.numbers_quoted = true;
    }
    if (!tree || !tree->is_object()) return false;
    // The tree must outlive the parts that view it: it stays until the next line.
    s.tree = std::move(tree).value();
    s.tree_members.clear();
    for (const auto& [key, value] : s.tree.as_object()) s.tree_members.emplace_back(key, &value);
    return extract<TreeAccess>(line, s.tree_members, f, detail, out, sink, s, reference);
}

}  // namespace

bool parse_json_parts(std::string_view line, const LoadedFormat& f, Detail detail, LineParts& out, FieldSink* sink,
                      std::optional<types::Timestamp> reference) {
    Scratch& s = scratch();
    s.release_large();
    s.numbers_quoted = false;
    if (s.parser.max_depth() != kMaxDepth || s.parser.capacity() < line.size()) {
        if (s.parser.allocate(std::max<std::size_t>(line.size(), 4096), kMaxDepth) != simdjson::SUCCESS) return false;
    }
    if (s.padded.size() < line.size() + simdjson::SIMDJSON_PADDING) s.padded.resize(line.size() + simdjson::SIMDJSON_PADDING);
    std::copy(line.begin(), line.end(), s.padded.begin());

    simdjson::dom::element root;
    const auto error = s.parser.parse(s.padded.data(), line.size(), false).get(root);
    // simdjson counts a scalar inside the deepest container as one more level, and cannot hold
    // integers past 64 bits: the tree reader settles both.
    if (error == simdjson::NUMBER_ERROR || error == simdjson::DEPTH_ERROR) {
        return parse_with_tree(line, f, detail, out, sink, s, reference);
    }
    if (error != simdjson::SUCCESS || root.type() != simdjson::dom::element_type::OBJECT) return false;
    s.simd_members.clear();
    for (auto member : simdjson::dom::object(root.get_object().value_unsafe())) s.simd_members.emplace_back(member.key, member.value);
    return extract<SimdAccess>(line, s.simd_members, f, detail, out, sink, s, reference);
}

}  // namespace trawlex::parser::json
