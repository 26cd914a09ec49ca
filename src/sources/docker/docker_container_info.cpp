/*
 * Decodes the engine's container list into plain structs, one per array element. Each member is
 * read by a helper that yields a string or an error naming the element's index, and the first
 * error ends the parse, so the caller gets the whole list or none of it. The strings are copied
 * out, so the result does not depend on the parsed JSON.
 */
#include "sources/docker/docker_container_info.hpp"

#include "base/json_reader.hpp"

namespace trawlex::sources::docker {

namespace {

// The first `n` UTF-8 characters of `s` (fewer when it is shorter).
std::string first_chars(const std::string& s, std::size_t n) {
    // Each round takes one lead byte and then its continuation bytes (10xxxxxx), so the cut cannot
    // split a character: "é1" with n = 1 keeps both bytes of "é".
    std::size_t pos = 0;
    for (std::size_t chars = 0; pos < s.size() && chars < n; ++chars) {
        ++pos;
        while (pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) ++pos;
    }
    return s.substr(0, pos);
}

base::Result<std::string> string_member(const base::Json& summary, std::string_view key, std::size_t index) {
    const base::Json* value = summary.find(key);
    if (value == nullptr || value->is_null()) return std::string();
    if (!value->is_string())
        return base::make_error("container " + std::to_string(index) + ": `" + std::string(key) + "` is not a string");
    return value->as_string();
}

base::Result<std::string> first_name(const base::Json& summary, std::size_t index) {
    const base::Json* names = summary.find("Names");
    if (names == nullptr || names->is_null()) return std::string();
    // Only the first entry's type is checked, as no other is read; the emptiness test must come
    // before front().
    if (!names->is_array() || (!names->as_array().empty() && !names->as_array().front().is_string()))
        return base::make_error("container " + std::to_string(index) + ": `Names` is not a list of strings");
    if (names->as_array().empty()) return std::string();
    const std::string& name = names->as_array().front().as_string();
    // "/web" gives "web". For a name of slashes alone the search returns npos, on which substr
    // would throw; the min turns it into the size and so into an empty name.
    return name.substr(std::min(name.find_first_not_of('/'), name.size()));
}

}  // namespace

base::Result<std::vector<DockerContainerInfo>> parse_container_list(std::string_view body) {
    auto json = base::parse_json(body);
    if (!json) return json.take_error();
    if (!json->is_array()) return base::make_error("the container list is not a JSON array");

    std::vector<DockerContainerInfo> out;
    out.reserve(json->as_array().size());
    // Zero-based position, kept only for the error messages.
    std::size_t index = 0;
    for (const base::Json& summary : json->as_array()) {
        if (!summary.is_object())
            return base::make_error("container " + std::to_string(index) + " is not a JSON object");
        auto id = string_member(summary, "Id", index);
        if (!id) return id.take_error();
        auto name = first_name(summary, index);
        if (!name) return name.take_error();
        auto image = string_member(summary, "Image", index);
        if (!image) return image.take_error();
        auto status = string_member(summary, "Status", index);
        if (!status) return status.take_error();
        out.push_back({first_chars(*id, 12), std::move(*name), std::move(*image), std::move(*status)});
        ++index;
    }
    return out;
}

}  // namespace trawlex::sources::docker
