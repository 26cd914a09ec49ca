#pragma once
// The script the shell injects at document start into the top frame of its own page: it
// defines window.__TRAWLEX_SHELL__ (invoke, Channel, listen) and holds the invoke key, on a page
// of the window's origin only.

#include <string>
#include <string_view>

namespace trawlex::shell {

// Name of the script message handler the bridge posts its calls to.
inline constexpr const char* kInvokeHandlerName = "trawlexInvoke";

// `invoke_key` must be the hex text of make_invoke_key(); it and the page's `origin` (as a string
// literal) are the only values placed in the script text.
std::string bridge_script(std::string_view invoke_key, std::string_view origin);

// Function bodies run with webkit_web_view_call_async_javascript_function; their inputs come as
// arguments ("batch": JSON text of [[channel id, message], ...]; "event", "payload": name and
// JSON text).
inline constexpr const char* kDeliverChannelsBody = "window.__TRAWLEX_SHELL__.__deliver(batch);";
inline constexpr const char* kEmitEventBody = "window.__TRAWLEX_SHELL__.__emit(event, payload);";

}  // namespace trawlex::shell
