/*
 * Writes compact JSON by appending to a string the caller owns. The value methods, key() and the
 * begin methods first call separate(), which decides on a comma from first_, a stack with one flag
 * per open container, and after_key_. value() walks a Json tree through these same methods, so a
 * tree can also be written in the middle of hand-written output. Callers must close each container
 * they open and call key() before each value in an object.
 */
#include "base/json_writer.hpp"

#include "base/utf8.hpp"

#include <charconv>
#include <cmath>

namespace trawlex::base {

namespace {

// Expects valid UTF-8. Unescaped stretches are copied in one go, with `run` marking the first byte
// not yet copied: for `a"b` the quote at 1 flushes `a`, run becomes 2, and the last append adds
// `b`.
void append_escaped_valid(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.substr(run, i - run));
        run = i + 1;
        switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\n': out.append("\\n"); break;
            case '\r': out.append("\\r"); break;
            case '\t': out.append("\\t"); break;
            case '\b': out.append("\\b"); break;
            case '\f': out.append("\\f"); break;
            default:
                out.append("\\u00");
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0xF]);
        }
    }
    out.append(s.substr(run));
}

// Works in the caller's own type, because the shortest text depends on it: 0.1f gives 0.1, but
// widened to double first it would give 0.10000000149011612.
template <class F>
void append_shortest(std::string& out, F v) {
    // JSON has no spelling for infinities or NaN.
    if (!std::isfinite(v)) {
        out.append("null");
        return;
    }
    // Enough because fixed notation is kept to a narrow range below; a double near 1e300 would
    // need some 300 digits.
    char buf[64];
    // Plain digits for everyday magnitudes (100000.0, not 1e+05); exponents beyond them.
    const auto magnitude = std::fabs(v);
    // Zero is named apart since it lies below the lower bound; negative zero comes out as -0.0.
    const bool plain = magnitude == 0 || (magnitude >= static_cast<F>(1e-5) && magnitude < static_cast<F>(1e16));
    auto [end, ec] = plain ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed)
                           : std::to_chars(buf, buf + sizeof buf, v);
    std::string_view text(buf, static_cast<std::size_t>(end - buf));
    // Shortest exponent form: 1e16 and 1e-7, not 1e+16 and 1e-07.
    if (const auto e = text.find('e'); e != std::string_view::npos) {
        out.append(text.substr(0, e + 1));
        std::string_view exponent = text.substr(e + 1);
        if (exponent.front() == '+') exponent.remove_prefix(1);
        else if (exponent.front() == '-') out.push_back('-'), exponent.remove_prefix(1);
        while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
        out.append(exponent);
        // The exponent already marks the number as a float, so no .0 is added.
        return;
    }
    out.append(text);
    // Keep a float recognisable as one: 1.0, not 1.
    if (text.find('.') == std::string_view::npos) out.append(".0");
}

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
    out.push_back('"');
    if (is_valid_utf8(s)) {
        append_escaped_valid(out, s);
    } else {
        append_escaped_valid(out, decode_lossy_utf8(s));
    }
    out.push_back('"');
}

void append_json_double(std::string& out, double v) { append_shortest(out, v); }

// For {"a":1,"b":2} the key `a` finds the flag true, writes no comma and clears it; the 1 only
// clears after_key_; the key `b` finds the flag false and writes the comma. Outside any container
// the stack is empty and nothing is written.
void JsonWriter::separate() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!first_.empty()) {
        if (!first_.back()) out_.push_back(',');
        first_.back() = false;
    }
}

JsonWriter& JsonWriter::null() {
    separate();
    out_.append("null");
    return *this;
}

JsonWriter& JsonWriter::boolean(bool b) {
    separate();
    out_.append(b ? "true" : "false");
    return *this;
}

JsonWriter& JsonWriter::u64(std::uint64_t v) {
    separate();
    // The longest 64-bit values take 20 characters, sign included, so to_chars cannot run out of
    // room.
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, end);
    return *this;
}

JsonWriter& JsonWriter::i64(std::int64_t v) {
    separate();
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, end);
    return *this;
}

JsonWriter& JsonWriter::f64(double v) {
    separate();
    append_shortest(out_, v);
    return *this;
}

JsonWriter& JsonWriter::f32(float v) {
    separate();
    append_shortest(out_, v);
    return *this;
}

JsonWriter& JsonWriter::string(std::string_view s) {
    separate();
    append_json_string(out_, s);
    return *this;
}

JsonWriter& JsonWriter::value(const Json& v) {
    switch (v.kind()) {
        case Json::Kind::Null: return null();
        case Json::Kind::Bool: return boolean(v.as_bool());
        case Json::Kind::Int: return i64(v.as_int());
        case Json::Kind::Uint: return u64(v.as_uint());
        case Json::Kind::Float: return f64(v.as_float());
        case Json::Kind::String: return string(v.as_string());
        case Json::Kind::Array:
            begin_array();
            for (const auto& item : v.as_array()) value(item);
            return end_array();
        case Json::Kind::Object:
            begin_object();
            for (const auto& [k, item] : v.as_object()) {
                key(k);
                value(item);
            }
            return end_object();
    }
    return *this;
}

JsonWriter& JsonWriter::begin_object() {
    // Must come before the push: the comma belongs to the enclosing container, not the new one.
    separate();
    out_.push_back('{');
    first_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view k) {
    separate();
    append_json_string(out_, k);
    out_.push_back(':');
    // Set after separate(), which would otherwise consume it at once and leave the value to be
    // written with a comma.
    after_key_ = true;
    return *this;
}

JsonWriter& JsonWriter::end_object() {
    out_.push_back('}');
    // Uncovers the outer container's flag, already cleared when this object began, so a following
    // sibling gets its comma.
    first_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::begin_array() {
    separate();
    out_.push_back('[');
    first_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::end_array() {
    out_.push_back(']');
    first_.pop_back();
    return *this;
}

std::string to_json_text(const Json& v) {
    std::string out;
    JsonWriter(out).value(v);
    return out;
}

}  // namespace trawlex::base
