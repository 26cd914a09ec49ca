#pragma once
// The app's own origin: the page and everything it may call from.

#include <string>
#include <string_view>

namespace trawlex::shell {

inline constexpr std::string_view kPageScheme = "trawlex";
inline constexpr std::string_view kPageOrigin = "trawlex://localhost";

// Whether `uri` lies on the app's origin (the scheme, the host "localhost", no port).
bool is_page_uri(std::string_view uri);

// The address of a page file: "index.html" -> "trawlex://localhost/index.html".
std::string page_uri(std::string_view file);

}  // namespace trawlex::shell
