#pragma once
// The origin the window's page comes from: the page and everything it may call from. Normally the
// app's own scheme serving the compiled-in files; in a development build the development server.

#include "base/result.hpp"

#include <string>
#include <string_view>

namespace trawlex::shell {

inline constexpr std::string_view kPageScheme = "trawlex";
inline constexpr std::string_view kPageOrigin = "trawlex://localhost";

// Whether `uri` lies on `origin` (its scheme, host and port exactly; nothing but a path, query
// or fragment after them).
bool is_page_uri(std::string_view uri, std::string_view origin = kPageOrigin);

// The address of a page file: "index.html" -> "trawlex://localhost/index.html".
std::string page_uri(std::string_view file, std::string_view origin = kPageOrigin);

// The origin of a development server address: "http://localhost:1420/" -> "http://localhost:1420".
base::Result<std::string> dev_server_origin(std::string_view url);

// The pattern naming the pages of `origin` for WebKit's user-script allow list, which matches
// hosts only ("http://localhost:1420" -> "http://localhost/*"); the bridge checks the whole origin
// itself.
std::string user_script_pattern(std::string_view origin);

// The page's content-security policy for a page served from a development server: the compiled-in
// page's policy, with the server's own live-reload socket allowed as well.
std::string dev_server_content_security_policy(std::string_view origin);

}  // namespace trawlex::shell
