/*
 * Builds the strings a feedback request is made of. The two GraphQL documents are constants; the
 * functions keep no state and may be called in any order. Title and description are put together
 * from the user's input, while an attachment's name and content type both derive from the last
 * component of its path.
 */
#include "commands/feedback_issue_text.hpp"

#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "sources/paths.hpp"

#include <fmt/format.h>

namespace trawlex::commands::feedback {

// The $ names must match the variables sent along, and the selected fields must cover what the
// answer's reader requires.
const std::string_view kFileUploadDocument =
    "\n"
    "    mutation FileUpload($filename: String!, $contentType: String!, $size: Int!) {\n"
    "        fileUpload(filename: $filename, contentType: $contentType, size: $size) {\n"
    "            uploadFile {\n"
    "                uploadUrl\n"
    "                assetUrl\n"
    "                headers { key value }\n"
    "            }\n"
    "        }\n"
    "    }\n";

const std::string_view kIssueCreateDocument =
    "\n"
    "    mutation IssueCreate($input: IssueCreateInput!) {\n"
    "        issueCreate(input: $input) {\n"
    "            success\n"
    "            issue { url }\n"
    "        }\n"
    "    }\n";

std::string issue_title(std::string_view category, std::string_view message) {
    std::string_view first = message.substr(0, message.find('\n'));
    // The size test holds only if a line feed was found: "Crash\r\nMore" in category bug gives
    // "[bug] Crash", while a message that is just "Crash\r" keeps its carriage return.
    if (first.size() < message.size() && first.ends_with('\r')) first.remove_suffix(1);
    return fmt::format("[{}] {}", category, first);
}

std::string issue_description(std::string_view category, std::string_view message, std::string_view email,
                              const std::vector<std::string>& asset_urls) {
    std::string out = fmt::format("**Category:** {}\n\n**Message:**\n{}\n", category, message);
    const std::string_view trimmed = base::trim_white_space(email);
    // An address of nothing but white space leaves the section out.
    if (!trimmed.empty()) out += fmt::format("\n**Email:** {}\n", trimmed);
    if (!asset_urls.empty()) {
        out += "\n**Attachments:**\n";
        for (const std::string& url : asset_urls) out += fmt::format("- [Attachment]({})\n", url);
    }
    return out;
}

std::string attachment_file_name(std::string_view path) {
    const std::string_view name = sources::last_normal_component(path);
    if (name.empty() || !base::is_valid_utf8(name)) return "attachment";
    return std::string(name);
}

std::string_view attachment_content_type(std::string_view path) {
    const std::string_view name = sources::last_normal_component(path);
    const auto dot = name.rfind('.');
    // A leading dot starts a hidden name, not an extension.
    if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
    // Only the part after the last dot counts: "a.tar.gz" yields "gz" and "a." an empty extension,
    // and both end as application/octet-stream.
    const std::string_view ext = name.substr(dot + 1);
    if (ext == "png") return "image/png";
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    if (ext == "gif") return "image/gif";
    if (ext == "pdf") return "application/pdf";
    if (ext == "txt" || ext == "log") return "text/plain";
    if (ext == "json") return "application/json";
    return "application/octet-stream";
}

}  // namespace trawlex::commands::feedback
