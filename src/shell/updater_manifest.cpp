/*
 * Turns the endpoint's JSON into an `UpdateManifest`. Each field is looked up through `member`,
 * which separates absent, repeated and present keys, and the string helpers decide whether absence
 * is an error. The entry for the requested platform goes through `read_package`, which also
 * decodes its signature. The first problem ends the parse, and its message is given a common
 * prefix.
 */
#include "shell/updater_manifest.hpp"

#include "base/json_reader.hpp"
#include "base/json_record.hpp"

#include <sodium.h>

#include <fmt/format.h>

#include <vector>

namespace trawlex::shell {
namespace {

// A member of a JSON object; a repeated key is refused rather than one copy picked silently.
base::Result<const base::Json*> member(const base::Json& object, std::string_view name) {
    // Stays null when the key is absent, so callers test the result for an error first and then
    // the pointer inside it. The pointer refers into `object`, which must outlive it.
    const base::Json* found = nullptr;
    for (const auto& [key, value] : object.as_object()) {
        // The loop goes on after a match, since only a full pass can show that the key is not
        // repeated.
        if (key != name) continue;
        if (found) return base::duplicate_field(name);
        found = &value;
    }
    return found;
}

base::Result<std::string> required_string(const base::Json& object, std::string_view name) {
    auto field = member(object, name);
    if (!field) return field.take_error();
    if (!*field) return base::missing_field(name);
    return base::read_string(**field);
}

// A missing key and an explicit null both give an empty optional; an error from reading the value
// is still passed on.
base::Result<std::optional<std::string>> optional_string(const base::Json& object, std::string_view name) {
    auto field = member(object, name);
    if (!field) return field.take_error();
    if (!*field || (*field)->is_null()) return std::optional<std::string>();
    auto text = base::read_string(**field);
    if (!text) return text.take_error();
    return std::optional<std::string>(std::move(*text));
}

// Decoding the signature here makes an unreadable one fail the whole manifest, so the updater's
// endpoint loop moves on to the next URL.
base::Result<UpdateManifest::Package> read_package(const base::Json& entry) {
    if (!entry.is_object()) return base::invalid_type(entry, "a map");
    auto url = required_string(entry, "url");
    if (!url) return url.take_error();
    auto signature = required_string(entry, "signature");
    if (!signature) return signature.take_error();
    auto decoded = decode_signature_field(*signature);
    if (!decoded) return decoded.take_error();
    return UpdateManifest::Package{std::move(*url), std::move(*decoded)};
}

}  // namespace

base::Result<std::string> decode_signature_field(std::string_view value) {
    constexpr std::string_view kStart = "untrusted comment:";
    if (value.starts_with(kStart)) return std::string(value);
    // Base64 made by command-line tools often ends in a newline, which would stop the decoder
    // early and fail the end check below.
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r' || value.back() == ' ')) {
        value.remove_suffix(1);
    }
    // Four characters decode to three bytes, and the extra three cover an incomplete last group:
    // 10 characters get 2 * 3 + 3 = 9 bytes.
    std::vector<unsigned char> out(value.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // `sodium_init` returns 1 when it was already initialised, so only a negative result is a
    // failure. Because `end` is passed, the decoder reports where it stopped instead of failing on
    // leftover characters; comparing it with the end of the input refuses them.
    if (sodium_init() < 0 ||
        sodium_base642bin(out.data(), out.size(), value.data(), value.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != value.data() + value.size()) {
        return base::make_error("invalid signature: neither a signature file nor base64 of one");
    }
    std::string text(reinterpret_cast<const char*>(out.data()), length);
    // Valid base64 of something else is refused here, as is an empty value, which decodes to no
    // bytes.
    if (!text.starts_with(kStart)) return base::make_error("invalid signature: neither a signature file nor base64 of one");
    return text;
}

base::Result<UpdateManifest> parse_update_manifest(std::string_view text, std::string_view platform) {
    auto parsed = base::parse_json(text);
    if (!parsed) return base::make_error(fmt::format("invalid update manifest: {}", parsed.error().message));
    const base::Json& root = *parsed;
    auto fail = [](base::Error e) { return base::make_error(fmt::format("invalid update manifest: {}", e.message)); };
    if (!root.is_object()) return fail(base::invalid_type(root, "a map"));

    UpdateManifest manifest;
    auto version = required_string(root, "version");
    if (!version) return fail(version.take_error());
    manifest.version = std::move(*version);
    auto notes = optional_string(root, "notes");
    if (!notes) return fail(notes.take_error());
    manifest.notes = std::move(*notes);
    auto pub_date = optional_string(root, "pub_date");
    if (!pub_date) return fail(pub_date.take_error());
    manifest.pub_date = std::move(*pub_date);

    // Three separate checks: a repeated key, a missing key, and a value that is not an object.
    auto platforms = member(root, "platforms");
    if (!platforms) return fail(platforms.take_error());
    if (!*platforms) return fail(base::missing_field("platforms"));
    if (!(*platforms)->is_object()) return fail(base::invalid_type(**platforms, "a map"));
    auto entry = member(**platforms, platform);
    if (!entry) return fail(entry.take_error());
    // Without an entry `package` stays empty and the parse still succeeds, which `check` reports
    // as no update. An entry that is present but malformed is an error.
    if (*entry) {
        auto package = read_package(**entry);
        if (!package) return fail(package.take_error());
        manifest.package = std::move(*package);
    }
    return manifest;
}

}  // namespace trawlex::shell
