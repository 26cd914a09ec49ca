/*
 * Finds the first syntax fault in a JSON text without building a value, and reads JSON through
 * parse_json with that scan supplying the message when parsing fails. run() takes one value and
 * then requires the end of the text; value() picks a reader by the first byte, and array() and
 * object() call back into value() for what they hold. All readers share the index i_, which only
 * moves forward. A reader that meets a fault stores it in fault_ and returns false (hex4 returns
 * nullopt), and its callers return at once, so the first fault is the one reported.
 */
#include "base/json_syntax.hpp"

#include "base/json_position.hpp"
#include "base/json_reader.hpp"

#include <cstdint>

namespace trawlex::base {

namespace {

// A recursive-descent pass over the text that stops at the first fault. A fault found on a byte
// that has been read counts that byte in its column; one found by looking ahead counts the byte
// looked at (or ends at the end of the text).
class SyntaxScan {
public:
    explicit SyntaxScan(std::string_view text) : text_(text) {}

    // Trailing text is looked at only after a good value, so it cannot overwrite an earlier fault.
    // For `1 2` the number ends at i_ = 1, the space moves it to 2, and the fault is placed at 3
    // bytes.
    std::optional<std::string> run() {
        if (value(0)) {
            skip_space();
            if (!at_end()) fail_ahead("trailing characters");
        }
        return fault_;
    }

private:
    bool at_end() const { return i_ >= text_.size(); }
    char peek() const { return text_[i_]; }

    void skip_space() {
        while (!at_end() && (peek() == ' ' || peek() == '\n' || peek() == '\t' || peek() == '\r')) ++i_;
    }

    // At the bytes read so far.
    bool fail(const char* what) {
        fault_ = std::string(what) + position_suffix(text_, i_);
        return false;
    }
    // At the byte looked at.
    bool fail_ahead(const char* what) {
        // The byte looked at has not been consumed, hence the + 1; at the end there is no such
        // byte, so the length itself is used.
        fault_ = std::string(what) + position_suffix(text_, at_end() ? text_.size() : i_ + 1);
        return false;
    }

    // Skips space before the value but not after it: on success i_ stands just past the value, and
    // callers skip what follows. `depth` is the number of arrays and objects already open around
    // it.
    bool value(int depth) {
        skip_space();
        if (at_end()) return fail_ahead("EOF while parsing a value");
        switch (peek()) {
            // The first letter is consumed here, so word() compares only the rest.
            case 'n': ++i_; return word("ull");
            case 't': ++i_; return word("rue");
            case 'f': ++i_; return word("alse");
            case '-': ++i_; return number();
            case '"': ++i_; return string();
            case '[':
            case '{': {
                // Bounds the recursion through value(), array() and object(). The 127th nested
                // container arrives with depth 126 and passes; the 128th gives 128 > 127 and is
                // refused before its bracket is consumed.
                if (depth + 1 > kMaxSyntaxDepth) return fail_ahead("recursion limit exceeded");
                // Must be taken before the bracket is consumed, because peek() then sees the next
                // byte.
                const bool list = peek() == '[';
                ++i_;
                return list ? array(depth + 1) : object(depth + 1);
            }
            default:
                if (peek() >= '0' && peek() <= '9') return number();
                return fail_ahead("expected value");
        }
    }

    // Does not look at what follows the word: `nullx` passes here, and the caller then faults the
    // `x`, in run() as trailing characters.
    bool word(std::string_view rest) {
        for (const char expected : rest) {
            if (at_end()) return fail("EOF while parsing a value");
            if (text_[i_++] != expected) return fail("expected ident");
        }
        return true;
    }

    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    void digits() {
        while (!at_end() && is_digit(peek())) ++i_;
    }

    // After an optional minus sign.
    bool number() {
        // Can only happen after a minus sign; value() otherwise calls this with a digit in view.
        if (at_end()) return fail("EOF while parsing a value");
        const char first = text_[i_++];
        if (first == '0') {
            // A leading zero must stand alone: `0`, `0.5` and `0e1` go on, while `01` is faulted
            // at its second digit.
            if (!at_end() && is_digit(peek())) return fail_ahead("invalid number");
        } else if (is_digit(first)) {
            digits();
        } else {
            return fail("invalid number");
        }
        if (!at_end() && peek() == '.') {
            ++i_;
            if (at_end()) return fail_ahead("EOF while parsing a value");
            if (!is_digit(peek())) return fail_ahead("invalid number");
            digits();
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            ++i_;
            if (!at_end() && (peek() == '+' || peek() == '-')) ++i_;
            if (at_end()) return fail("EOF while parsing a value");
            if (!is_digit(text_[i_++])) return fail("invalid number");
            digits();
        }
        return true;
    }

    static int hex_value(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // The four digits after "\u".
    std::optional<std::uint32_t> hex4() {
        // i_ never passes the size, so the subtraction cannot wrap. With fewer than four bytes
        // left the fault is an early end, placed at the end of the text, even if one of those
        // bytes is not a hex digit.
        if (text_.size() - i_ < 4) {
            i_ = text_.size();
            fail("EOF while parsing a string");
            return std::nullopt;
        }
        std::uint32_t code = 0;
        bool valid = true;
        // All four bytes are taken before judging, so a bad digit is reported after the fourth one
        // wherever it stands.
        for (int k = 0; k < 4; ++k) {
            const int v = hex_value(text_[i_ + k]);
            valid = valid && v >= 0;
            // `00e9` gives 0, 0, 14, then 14 * 16 + 9 = 233.
            code = code * 16 + static_cast<std::uint32_t>(v < 0 ? 0 : v);
        }
        i_ += 4;
        if (!valid) {
            fail("invalid escape");
            return std::nullopt;
        }
        return code;
    }

    bool unicode_escape() {
        const auto code = hex4();
        if (!code) return false;
        if (*code >= 0xDC00 && *code <= 0xDFFF) return fail("lone leading surrogate in hex escape");
        // Outside D800 to DBFF the escape is complete by itself.
        if (*code < 0xD800 || *code > 0xDBFF) return true;
        // A leading surrogate must be followed by an escaped trailing one.
        for (const char expected : {'\\', 'u'}) {
            if (at_end()) return fail("EOF while parsing a string");
            if (text_[i_++] != expected) return fail("unexpected end of hex escape");
        }
        const auto trailing = hex4();
        if (!trailing) return false;
        if (*trailing < 0xDC00 || *trailing > 0xDFFF) return fail("lone leading surrogate in hex escape");
        return true;
    }

    // After the opening quote.
    bool string() {
        for (;;) {
            if (at_end()) return fail("EOF while parsing a string");
            const char c = text_[i_++];
            if (c == '"') return true;
            // Without the cast, bytes from 0x80 up would be negative where char is signed and
            // would pass for control characters.
            if (static_cast<unsigned char>(c) < 0x20) {
                return fail("control character (\\u0000-\\u001F) found while parsing a string");
            }
            if (c != '\\') continue;
            if (at_end()) return fail("EOF while parsing a string");
            switch (text_[i_++]) {
                case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
                case 'u':
                    if (!unicode_escape()) return false;
                    break;
                default: return fail("invalid escape");
            }
        }
    }

    // After the opening bracket.
    bool array(int depth) {
        skip_space();
        if (at_end()) return fail_ahead("EOF while parsing a list");
        if (peek() == ']') {
            ++i_;
            return true;
        }
        for (;;) {
            if (!value(depth)) return false;
            skip_space();
            if (at_end()) return fail_ahead("EOF while parsing a list");
            if (peek() == ']') {
                ++i_;
                return true;
            }
            if (peek() != ',') return fail_ahead("expected `,` or `]`");
            ++i_;
            // Looking past the comma here lets `[1,]` be called a trailing comma; value() would
            // only say that it expected a value.
            skip_space();
            if (at_end()) return fail_ahead("EOF while parsing a value");
            if (peek() == ']') return fail_ahead("trailing comma");
        }
    }

    // After the opening brace.
    bool object(int depth) {
        skip_space();
        if (at_end()) return fail_ahead("EOF while parsing an object");
        if (peek() == '}') {
            ++i_;
            return true;
        }
        for (;;) {
            // Each round starts with space skipped and the end ruled out, by the check above the
            // loop or the one after the comma, so peek() is valid here.
            if (peek() != '"') return fail_ahead("key must be a string");
            ++i_;
            if (!string()) return false;
            skip_space();
            if (at_end()) return fail_ahead("EOF while parsing an object");
            if (peek() != ':') return fail_ahead("expected `:`");
            ++i_;
            // value() skips the space after the colon and reports a text that ends there.
            if (!value(depth)) return false;
            skip_space();
            if (at_end()) return fail_ahead("EOF while parsing an object");
            if (peek() == '}') {
                ++i_;
                return true;
            }
            if (peek() != ',') return fail_ahead("expected `,` or `}`");
            ++i_;
            skip_space();
            if (at_end()) return fail_ahead("EOF while parsing a value");
            if (peek() == '}') return fail_ahead("trailing comma");
        }
    }

    // Only a view: the text must outlive the scan.
    std::string_view text_;
    std::size_t i_ = 0;
    // Set exactly when a reader has failed; run() hands it out as the result.
    std::optional<std::string> fault_;
};

}  // namespace

std::optional<std::string> json_syntax_error(std::string_view text) { return SyntaxScan(text).run(); }

// The scan runs only when parse_json has failed, so good text is read once. If the scan finds
// nothing wrong, parse_json's own error is returned.
Result<Json> read_json_text(std::string_view text) {
    auto root = parse_json(text);
    if (root) return root;
    if (auto fault = json_syntax_error(text)) return make_error(std::move(*fault));
    return root.take_error();
}

}  // namespace trawlex::base
