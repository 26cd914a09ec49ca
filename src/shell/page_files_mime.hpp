#pragma once
// Content types of the page's files, by file extension.

#include <string_view>

namespace trawlex::shell {

// "application/octet-stream" for an extension not in the table. Module scripts need
// "text/javascript": the web view refuses them under other types.
std::string_view mime_type_for(std::string_view path);

}  // namespace trawlex::shell
