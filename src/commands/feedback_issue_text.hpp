#pragma once
// The texts of a feedback request: the two GraphQL documents, the issue's title and markdown
// description, and how an attachment is named and typed.

#include <string>
#include <string_view>
#include <vector>

namespace trawlex::commands::feedback {

extern const std::string_view kFileUploadDocument;
extern const std::string_view kIssueCreateDocument;

// "[category] first line": the message up to its first line feed, a carriage return before it
// dropped; nothing trimmed or shortened.
std::string issue_title(std::string_view category, std::string_view message);

// Category, message, the trimmed e-mail address when there is one, and a link per asset URL.
std::string issue_description(std::string_view category, std::string_view message, std::string_view email,
                              const std::vector<std::string>& asset_urls);

// The path's last component, or "attachment" when it has none or is not valid UTF-8.
std::string attachment_file_name(std::string_view path);

// By the file name's extension, case-sensitively; "application/octet-stream" for any other.
std::string_view attachment_content_type(std::string_view path);

}  // namespace trawlex::commands::feedback
