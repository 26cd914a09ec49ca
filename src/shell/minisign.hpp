#pragma once
// Minisign public keys and signatures, and their verification (Ed25519 through libsodium).

#include "base/result.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace trawlex::shell {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
    MinisignKeyId key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
    // "Ed" signs the file itself; "ED" signs its BLAKE2b-512 hash.
    enum class Algorithm { Pure, Prehashed };

    Algorithm algorithm = Algorithm::Prehashed;
    MinisignKeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    // Over `signature` followed by `trusted_comment`.
    std::array<std::uint8_t, 64> global_signature{};
};

// Reads a public key given as the key line alone (base64 of "Ed", key id, key), as the two-line
// key file ("untrusted comment: ..." and the key line), or as base64 of that file.
base::Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);

// Reads the four lines of a signature file: untrusted comment, signature, trusted comment,
// global signature. Line ends may be "\n" or "\r\n"; the final one may be missing.
base::Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// Succeeds only when the key ids match, the signature holds for `data` and the global signature
// holds for the trusted comment.
base::Result<void> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                                   std::span<const std::uint8_t> data);

}  // namespace trawlex::shell
