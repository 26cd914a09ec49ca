/*
 * Creates, parses, prints and hashes 16-byte identifiers. Parsing strips an optional wrapper, lets
 * the remaining length choose between the plain and hyphenated forms, and packs two hex digits
 * into each byte; printing reverses this, first digit in the high half.
 */
#include "base/uuid.hpp"

#include <fmt/format.h>
#include <uuid/uuid.h>

#include <cstring>

namespace trawlex::base {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Uuid Uuid::random_v4() {
    Uuid u;
    uuid_t raw;
    uuid_generate_random(raw);
    std::memcpy(u.bytes.data(), raw, 16);
    return u;
}

Result<Uuid> Uuid::parse(std::string_view text) {
    std::string_view body = text;
    // The URN form holds the hyphenated form only: 45 characters in all.
    if (body.size() == 45 && body.substr(0, 9) == "urn:uuid:") body.remove_prefix(9);
    else if (body.size() == 38 && body.front() == '{' && body.back() == '}') body = body.substr(1, 36);

    // Wrapped text whose prefix or braces did not match keeps its full length of 45 or 38 and is
    // refused here. Past this check a body holds exactly 32 digits, or 36 characters with four
    // hyphens, so the digit index cannot overrun the bytes.
    if (body.size() != 32 && body.size() != 36) {
        return make_error(fmt::format(
            "invalid length: expected length 32 for simple format or 36 for hyphenated format, found {}",
            text.size()));
    }
    const bool hyphenated = body.size() == 36;
    Uuid u;
    std::size_t digit = 0;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
            if (c != '-') {
                return make_error(fmt::format("invalid group: expected `-` at position {}, found `{}`", i + 1, c));
            }
            continue;
        }
        const int v = hex_value(c);
        if (v < 0) {
            return make_error(fmt::format(
                "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `{}` at {}",
                c, i + 1));
        }
        // digit counts hex digits without hyphens. For "a7" the first digit stores 0xA0 and the
        // second adds 7, giving 0xA7.
        if (digit % 2 == 0) u.bytes[digit / 2] = static_cast<std::uint8_t>(v << 4);
        else u.bytes[digit / 2] |= static_cast<std::uint8_t>(v);
        ++digit;
    }
    return u;
}

void Uuid::append_to(std::string& out) const {
    static constexpr char kHex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(kHex[bytes[i] >> 4]);
        out.push_back(kHex[bytes[i] & 0xF]);
    }
}

std::string Uuid::to_string() const {
    std::string out;
    out.reserve(36);
    append_to(out);
    return out;
}

bool Uuid::is_nil() const {
    for (auto b : bytes) {
        if (b != 0) return false;
    }
    return true;
}

// The halves are read in the machine's byte order, so the hash of one value can differ between
// platforms. The multiplication keeps identifiers with two equal halves from all hashing to 0, as
// a plain XOR would make them.
std::size_t UuidHash::operator()(const Uuid& u) const noexcept {
    std::uint64_t a, b;
    std::memcpy(&a, u.bytes.data(), 8);
    std::memcpy(&b, u.bytes.data() + 8, 8);
    return static_cast<std::size_t>(a ^ (b * 0x9E3779B97F4A7C15ULL));
}

}  // namespace trawlex::base
