#include "ipc/protocol_written_form.hpp"

#include <charconv>
#include <cstdint>

namespace trawlex::ipc {

namespace {

// A cursor over the line; every step consumes what it checks or fails.
class Scan {
public:
    explicit Scan(std::string_view s) : s_(s) {}

    bool done() const { return i_ == s_.size(); }
    bool peek(char c) const { return i_ < s_.size() && s_[i_] == c; }

    bool literal(std::string_view text) {
        if (s_.substr(i_, text.size()) != text) return false;
        i_ += text.size();
        return true;
    }

    // A key the writer gives only with one value: stepped over when it is there.
    bool optional(std::string_view text) {
        (void)literal(text);
        return true;
    }

    // Decimal digits as the writer gives them: no sign, no leading zero, within 64 bits.
    bool u64() {
        std::uint64_t v = 0;
        return number(v);
    }

    bool i64() {
        std::int64_t v = 0;
        if (s_.substr(i_, 2) == "-0") return false;  // written as 0
        return number(v);
    }

    // A string with the writer's escapes only: quote, backslash, \n \r \t \b \f, and \u00xx in
    // lower-case hex for the other control characters. Raw control characters never appear.
    bool string() {
        if (!literal("\"")) return false;
        while (i_ < s_.size()) {
            const unsigned char c = static_cast<unsigned char>(s_[i_++]);
            if (c == '"') return true;
            if (c < 0x20) return false;
            if (c != '\\') continue;
            if (i_ >= s_.size()) return false;
            const char e = s_[i_++];
            switch (e) {
                case '"': case '\\': case 'n': case 'r': case 't': case 'b': case 'f': continue;
                case 'u': if (!control_escape()) return false; continue;
                default: return false;
            }
        }
        return false;
    }

    bool level() {
        for (std::string_view name : {"\"Trace\"", "\"Debug\"", "\"Info\"", "\"Warn\"", "\"Error\"", "\"Fatal\"",
                                      "\"Unknown\""}) {
            if (literal(name)) return true;
        }
        return false;
    }

    // The hyphenated lower-case form, in quotes.
    bool uuid() {
        if (s_.size() - i_ < 38 || s_[i_] != '"' || s_[i_ + 37] != '"') return false;
        for (std::size_t k = 0; k < 36; ++k) {
            const char c = s_[i_ + 1 + k];
            const bool hyphen = k == 8 || k == 13 || k == 18 || k == 23;
            if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
        }
        i_ += 38;
        return true;
    }

private:
    template <class T>
    bool number(T& v) {
        const char* first = s_.data() + i_;
        const char* last = s_.data() + s_.size();
        const auto [end, ec] = std::from_chars(first, last, v);
        if (ec != std::errc() || end == first) return false;
        const char* digits = *first == '-' ? first + 1 : first;
        if (*digits == '0' && end - digits > 1) return false;
        i_ += static_cast<std::size_t>(end - first);
        return true;
    }

    // After "\u": 00 and two lower-case hex digits naming a control character without a short
    // escape of its own.
    bool control_escape() {
        if (s_.size() - i_ < 4 || s_.substr(i_, 2) != "00") return false;
        auto hex = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
        const int hi = hex(s_[i_ + 2]);
        const int lo = hex(s_[i_ + 3]);
        if (hi < 0 || lo < 0) return false;
        const int c = hi * 16 + lo;
        if (c >= 0x20 || c == '\n' || c == '\r' || c == '\t' || c == '\b' || c == '\f') return false;
        i_ += 4;
        return true;
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

// A DisplayEntry object as the records' writer gives it.
bool display_entry(Scan& s) {
    return s.literal("{\"seq\":") && s.u64() && s.literal(",\"timestampMs\":") && s.i64() &&
           s.literal(",\"level\":") && s.level() && s.literal(",\"message\":") && s.string() &&
           s.optional(",\"textGone\":true") && s.literal(",\"sourceId\":") && s.uuid() && s.literal("}");
}

bool display_entries(Scan& s) {
    if (!s.literal("[")) return false;
    if (s.literal("]")) return true;
    do {
        if (!display_entry(s)) return false;
    } while (s.literal(","));
    return s.literal("]");
}

}  // namespace

WrittenRow written_row(std::string_view line) {
    Scan s(line);
    if (s.literal("{\"type\":\"entry\",\"seq\":")) {
        const bool ok = s.u64() && s.literal(",\"timestamp_ms\":") && s.i64() && s.literal(",\"level\":") &&
                        s.level() && s.literal(",\"message\":") && s.string() &&
                        s.optional(",\"text_gone\":true") && s.literal(",\"source_id\":") &&
                        s.uuid() && s.literal("}") && s.done();
        return ok ? WrittenRow::entry : WrittenRow::none;
    }
    if (s.literal("{\"type\":\"context\",\"match_seq\":")) {
        const bool ok = s.u64() && s.literal(",\"before\":") && display_entries(s) && s.literal(",\"after\":") &&
                        display_entries(s) && s.literal("}") && s.done();
        return ok ? WrittenRow::context : WrittenRow::none;
    }
    return WrittenRow::none;
}

}  // namespace trawlex::ipc
