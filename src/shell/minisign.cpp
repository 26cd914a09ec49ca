/*
 * Reads Minisign keys and signatures from text and checks data against them with libsodium. Text
 * is split into lines, and each base64 line is decoded into a fixed layout: two algorithm bytes,
 * eight key id bytes, then the key or signature. Parsing proves only that the shape is right, so a
 * parsed trusted comment means nothing until verify_minisign succeeds. Bad input comes back as an
 * error result.
 */
#include "shell/minisign.hpp"

#include <sodium.h>

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace trawlex::shell {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
// Includes the space after the colon, which is not part of the signed comment.
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// The result is kept for the life of the process, so a failed start is not tried again.
bool sodium_ready() {
    // sodium_init is thread-safe and idempotent: 0 first time, 1 afterwards, -1 on failure.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

// Four characters carry three bytes, and the extra 3 leave room for a remainder: 56 characters get
// a 45-byte buffer and decode to 42. Given an end pointer, libsodium stops at the first character
// it cannot use without failing, so the end test is what refuses trailing text. Empty text decodes
// to no bytes, which the callers' length checks refuse.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    text = trim(text);
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

// The lines of a text file; a final line end is optional and "\r\n" counts as one.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        // Without this break, npos + 1 would wrap to 0, remove nothing and loop forever.
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

base::Result<MinisignPublicKey> key_from_line(std::string_view line) {
    auto bytes = decode_base64(line);
    if (!bytes) return base::make_error("invalid public key: not base64");
    // 42 is 2 algorithm bytes, 8 of key id and 32 of key.
    if (bytes->size() != 42) return base::make_error("invalid public key: wrong length");
    if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return base::make_error("invalid public key: unknown algorithm");
    MinisignPublicKey key;
    std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
    std::copy_n(bytes->begin() + 10, 32, key.key.begin());
    return key;
}

base::Result<MinisignPublicKey> key_from_file_text(std::string_view text) {
    auto lines = split_lines(text);
    if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) {
        return base::make_error("invalid public key: expected an untrusted comment and a key line");
    }
    return key_from_line(lines[1]);
}

}  // namespace

base::Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
    text = trim(text);
    if (text.empty()) return base::make_error("invalid public key: empty");
    if (text.starts_with(kUntrustedPrefix)) return key_from_file_text(text);
    // 42 bytes encode to exactly 56 characters. A whole key file in base64 is longer, since its
    // comment prefix and key line alone come to 74 bytes, so length tells the two forms apart.
    if (text.size() == 56) return key_from_line(text);
    auto decoded = decode_base64(text);
    if (!decoded) return base::make_error("invalid public key: not base64");
    // Only a view into decoded, which must outlive the parse; the returned key holds copies.
    std::string_view file(reinterpret_cast<const char*>(decoded->data()), decoded->size());
    return key_from_file_text(trim(file));
}

base::Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
    // The text is not trimmed first, so an extra blank line before or after changes the count and
    // is refused.
    auto lines = split_lines(text);
    if (lines.size() != 4) return base::make_error("invalid signature: expected four lines");
    if (!lines[0].starts_with(kUntrustedPrefix)) return base::make_error("invalid signature: no untrusted comment");
    if (!lines[2].starts_with(kTrustedPrefix)) return base::make_error("invalid signature: no trusted comment");

    MinisignSignature sig;
    auto body = decode_base64(lines[1]);
    // 74 is 2 algorithm bytes, 8 of key id and 64 of signature.
    if (!body || body->size() != 74) return base::make_error("invalid signature: malformed signature line");
    if ((*body)[0] == 'E' && (*body)[1] == 'd') {
        sig.algorithm = MinisignSignature::Algorithm::Pure;
    } else if ((*body)[0] == 'E' && (*body)[1] == 'D') {
        sig.algorithm = MinisignSignature::Algorithm::Prehashed;
    } else {
        return base::make_error("invalid signature: unknown algorithm");
    }
    std::copy_n(body->begin() + 2, 8, sig.key_id.begin());
    std::copy_n(body->begin() + 10, 64, sig.signature.begin());

    // Kept byte for byte, trailing spaces included, because the global signature covers these
    // exact bytes.
    sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
    auto global = decode_base64(lines[3]);
    if (!global || global->size() != 64) return base::make_error("invalid signature: malformed global signature");
    std::copy(global->begin(), global->end(), sig.global_signature.begin());
    return sig;
}

base::Result<void> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                                   std::span<const std::uint8_t> data) {
    if (!sodium_ready()) return base::make_error("signature check unavailable: libsodium did not initialise");
    // The id only names the key and gives a clearer error on a mismatch; the signature check below
    // is the proof.
    if (signature.key_id != key.key_id) {
        return base::make_error("signature made with another key than the configured one");
    }

    int verified = -1;
    if (signature.algorithm == MinisignSignature::Algorithm::Prehashed) {
        // Must be the full 64 bytes and unkeyed, because the signature covers exactly that hash.
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
        crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
        verified = crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key.key.data());
    } else {
        verified = crypto_sign_verify_detached(signature.signature.data(), data.data(), data.size(), key.key.data());
    }
    if (verified != 0) return base::make_error("signature verification failed");

    // Joining the 64 signature bytes and the comment ties them together, so a comment taken from
    // another signature fails. A 20-byte comment makes an 84-byte message.
    std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
    global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(), global_message.size(),
                                    key.key.data()) != 0) {
        return base::make_error("trusted comment verification failed");
    }
    return {};
}

}  // namespace trawlex::shell
