/*
 * Answers WebKit's requests for the page scheme from a PageServer callback. register_page_scheme
 * hands the callback to the web context; serve then checks each request's address, asks the
 * callback for the path, and finish turns the PageResponse into a WebKit response. Requests that
 * fail the check get the 404 from not_found through the same route.
 */
#include "shell/gtk_page_scheme.hpp"

#include "shell/gtk_page_origin.hpp"

#include <webkit2/webkit2.h>

#include <string>

namespace trawlex::shell {

namespace {

void finish(WebKitURISchemeRequest* request, PageResponse answer) {
    // WebKit can read the stream after this function has returned, so the body moves to the heap.
    // The GBytes points into that string without copying, and its free function deletes the string
    // with the last reference.
    auto* data = new std::string(std::move(answer.body));
    GBytes* body = g_bytes_new_with_free_func(data->data(), data->size(),
                                              [](gpointer p) { delete static_cast<std::string*>(p); }, data);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
    const std::string type(answer.content_type);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    // Setting headers replaces the ones WebKit would add: the answer carries Content-Type too.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The string copies supply the terminating null that a string_view does not promise.
    for (const auto& [name, value] : answer.headers)
        soup_message_headers_append(headers, std::string(name).c_str(), std::string(value).c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    // These drop only the references made here; the request, response and stream keep what they
    // still need.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(body);
}

// Carries the content-security policy too, so an error page is held to the same rules as a served
// one.
PageResponse not_found() {
    PageResponse answer;
    answer.status = 404;
    answer.content_type = "text/plain";
    answer.body = "Not Found";
    answer.headers = {{"Content-Type", "text/plain"}, {"Content-Security-Policy", kContentSecurityPolicy}};
    return answer;
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto& server = *static_cast<const PageServer*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    // The null test must come before is_page_uri, since a string_view cannot be built from a null
    // pointer. `!server` catches an empty callback, which would throw when called.
    if (!uri || !is_page_uri(uri) || !path || !server) {
        finish(request, not_found());
        return;
    }
    finish(request, server(path));
}

}  // namespace

void register_page_scheme(WebKitWebContext* context, PageServer server) {
    const std::string scheme(kPageScheme);
    // The context owns this heap copy and deletes it through the destroy function, so serve can
    // use it for as long as the scheme is registered.
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, new PageServer(std::move(server)),
                                           [](gpointer p) { delete static_cast<PageServer*>(p); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Secure makes WebKit treat the scheme like https, for instance in mixed-content checks;
    // CORS-enabled lets cross-origin requests to it go through CORS.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace trawlex::shell
