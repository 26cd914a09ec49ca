#pragma once
// The page protocol: "trawlex://localhost/<path>" answered from the compiled-in page files.

#include "shell/page_files.hpp"

#include <functional>
#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;

namespace trawlex::shell {

// The answer for a request path ("/index.html"); serve_page_file in the app, a fake in tests.
using PageServer = std::function<PageResponse(std::string_view path)>;

// Registers the scheme on `context`, secure and CORS-enabled. Main thread.
void register_page_scheme(WebKitWebContext* context, PageServer server);

}  // namespace trawlex::shell
