#include "shell/minisign.hpp"

#include "shell/minisign_tool.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sodium.h>

#include <string>
#include <vector>

namespace trawlex::shell {
namespace {

using testing::MinisignTool;

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

std::string base64(std::string_view raw) {
    std::string out(sodium_base64_encoded_len(raw.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();  // the terminating NUL
    return out;
}

// Replaces line `index` (0-based) of a signature file.
std::string with_line(const std::string& text, std::size_t index, const std::string& line) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto nl = text.find('\n', start);
        lines.push_back(text.substr(start, nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    lines.at(index) = line;
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

class MinisignTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (!testing::minisign_available()) GTEST_SKIP() << "the minisign program is not installed";
        tool_ = std::make_unique<MinisignTool>(dir_.path(), "test");
        ASSERT_TRUE(tool_->ok());
        auto key = parse_minisign_public_key(tool_->public_key_file());
        ASSERT_TRUE(key) << key.error().message;
        key_ = *key;
        testing::write_text_file(dir_ / "package", content_);
    }

    bool prehashed() const { return GetParam(); }
    std::string sign(std::string_view comment = "timestamp:1\tfile:package") const {
        return tool_->sign(dir_ / "package", prehashed(), comment);
    }
    base::Result<void> verify(const std::string& sig_text, std::string_view content) const {
        auto sig = parse_minisign_signature(sig_text);
        if (!sig) return sig.take_error();
        return verify_minisign(key_, *sig, bytes_of(content));
    }

    testing::TempDir dir_;
    std::unique_ptr<MinisignTool> tool_;
    MinisignPublicKey key_;
    std::string content_ = std::string("\x7f" "ELF fake program\n", 18) + std::string(1000, 'x');
};

TEST_P(MinisignTest, SignatureOfTheFileVerifies) {
    auto sig_text = sign();
    auto sig = parse_minisign_signature(sig_text);
    ASSERT_TRUE(sig) << sig.error().message;
    EXPECT_EQ(sig->algorithm,
              prehashed() ? MinisignSignature::Algorithm::Prehashed : MinisignSignature::Algorithm::Pure);
    EXPECT_EQ(sig->trusted_comment, "timestamp:1\tfile:package");
    EXPECT_EQ(sig->key_id, key_.key_id);
    auto ok = verify(sig_text, content_);
    EXPECT_TRUE(ok) << ok.error().message;
}

TEST_P(MinisignTest, OneChangedByteOfTheFileFails) {
    auto sig_text = sign();
    for (std::size_t at : {std::size_t{0}, content_.size() / 2, content_.size() - 1}) {
        std::string changed = content_;
        changed[at] ^= 0x01;
        auto ok = verify(sig_text, changed);
        ASSERT_FALSE(ok) << "byte " << at;
        EXPECT_EQ(ok.error().message, "signature verification failed");
    }
    std::string longer = content_ + "\n";
    EXPECT_FALSE(verify(sig_text, longer));
}

TEST_P(MinisignTest, SignatureOfAnotherKeyIsRefusedByKeyId) {
    MinisignTool other(dir_.path(), "other");
    ASSERT_TRUE(other.ok());
    auto sig_text = other.sign(dir_ / "package", prehashed(), "c");
    auto ok = verify(sig_text, content_);
    ASSERT_FALSE(ok);
    EXPECT_EQ(ok.error().message, "signature made with another key than the configured one");
}

TEST_P(MinisignTest, AnotherKeyClaimingOurKeyIdFails) {
    MinisignTool other(dir_.path(), "other");
    ASSERT_TRUE(other.ok());
    auto sig = parse_minisign_signature(other.sign(dir_ / "package", prehashed(), "c"));
    ASSERT_TRUE(sig);
    sig->key_id = key_.key_id;
    auto ok = verify_minisign(key_, *sig, bytes_of(content_));
    ASSERT_FALSE(ok);
    EXPECT_EQ(ok.error().message, "signature verification failed");
}

TEST_P(MinisignTest, AlteredTrustedCommentFails) {
    auto sig_text = sign("timestamp:1\tfile:package");
    auto altered = with_line(sig_text, 2, "trusted comment: timestamp:2\tfile:package");
    auto ok = verify(altered, content_);
    ASSERT_FALSE(ok);
    EXPECT_EQ(ok.error().message, "trusted comment verification failed");
}

TEST_P(MinisignTest, CarriageReturnsAndAMissingFinalNewlineAreAccepted) {
    auto sig_text = sign();
    std::string crlf;
    for (char c : sig_text) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    EXPECT_TRUE(verify(crlf, content_));
    while (!sig_text.empty() && sig_text.back() == '\n') sig_text.pop_back();
    EXPECT_TRUE(verify(sig_text, content_));
}

INSTANTIATE_TEST_SUITE_P(HashModes, MinisignTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Prehashed" : "Pure"; });

TEST(MinisignPublicKeyTest, KeyLineKeyFileAndBase64OfKeyFileAreTheSameKey) {
    if (!testing::minisign_available()) GTEST_SKIP() << "the minisign program is not installed";
    testing::TempDir dir;
    MinisignTool tool(dir.path(), "k");
    ASSERT_TRUE(tool.ok());
    auto from_file = parse_minisign_public_key(tool.public_key_file());
    auto from_line = parse_minisign_public_key(tool.public_key_line());
    auto from_base64 = parse_minisign_public_key(base64(tool.public_key_file()));
    ASSERT_TRUE(from_file) << from_file.error().message;
    ASSERT_TRUE(from_line) << from_line.error().message;
    ASSERT_TRUE(from_base64) << from_base64.error().message;
    EXPECT_EQ(base64(tool.public_key_file()).size(), 152u);
    EXPECT_EQ(from_file->key_id, from_line->key_id);
    EXPECT_EQ(from_file->key, from_line->key);
    EXPECT_EQ(from_file->key_id, from_base64->key_id);
    EXPECT_EQ(from_file->key, from_base64->key);
}

TEST(MinisignPublicKeyTest, MalformedKeysAreRefused) {
    std::string key_bytes = std::string("Ed") + std::string(40, 'k');
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {"", "invalid public key: empty"},
        {"not base64 at all!", "invalid public key: not base64"},
        {base64(std::string("Ed") + std::string(39, 'k')), "invalid public key: wrong length"},
        {base64(std::string("Ex") + std::string(40, 'k')), "invalid public key: unknown algorithm"},
        {"untrusted comment: x\n" + base64("Ed" + std::string(30, 'k')), "invalid public key: wrong length"},
        {"untrusted comment: x\n", "invalid public key: expected an untrusted comment and a key line"},
        {base64("comment\n" + base64(key_bytes)), "invalid public key: expected an untrusted comment and a key line"},
    };
    for (const auto& c : cases) {
        auto key = parse_minisign_public_key(c.text);
        ASSERT_FALSE(key) << c.text;
        EXPECT_EQ(key.error().message, c.error) << c.text;
    }
    EXPECT_TRUE(parse_minisign_public_key(base64(key_bytes)));
}

TEST(MinisignSignatureTest, MalformedSignaturesAreRefused) {
    std::string body = base64("ED" + std::string(72, 's'));
    std::string global = base64(std::string(64, 'g'));
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {"", "invalid signature: expected four lines"},
        {"untrusted comment: a\n" + body + "\ntrusted comment: b\n", "invalid signature: expected four lines"},
        {"comment: a\n" + body + "\ntrusted comment: b\n" + global, "invalid signature: no untrusted comment"},
        {"untrusted comment: a\n" + body + "\ncomment: b\n" + global, "invalid signature: no trusted comment"},
        {"untrusted comment: a\n" + base64("Ex" + std::string(72, 's')) + "\ntrusted comment: b\n" + global,
         "invalid signature: unknown algorithm"},
        {"untrusted comment: a\n" + base64("ED" + std::string(71, 's')) + "\ntrusted comment: b\n" + global,
         "invalid signature: malformed signature line"},
        {"untrusted comment: a\n" + body + "\ntrusted comment: b\n" + base64(std::string(63, 'g')),
         "invalid signature: malformed global signature"},
        {"untrusted comment: a\n" + body + "\ntrusted comment: b\n" + global + "\nextra\n",
         "invalid signature: expected four lines"},
    };
    for (const auto& c : cases) {
        auto sig = parse_minisign_signature(c.text);
        ASSERT_FALSE(sig) << c.text;
        EXPECT_EQ(sig.error().message, c.error) << c.text;
    }
    auto ok = parse_minisign_signature("untrusted comment: a\n" + body + "\ntrusted comment: b\n" + global + "\n");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->trusted_comment, "b");
}

}  // namespace
}  // namespace trawlex::shell
