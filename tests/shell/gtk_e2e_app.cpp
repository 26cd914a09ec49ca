// A tiny app around the shell window for the end-to-end smoke test: a compiled-in test page, one
// command ("echo"), one channel command ("count_to"), a read-back of the window's icon
// ("window_icon"), an answer of a given length ("text_of_length") and a way to bring the app to
// its descriptor limit and back ("take_descriptors", "give_back_descriptors"). Run with
// --automation under WebDriver.

#include "base/json_writer.hpp"
#include "shell/gtk_shell_window.hpp"
#include "shell/gtk_window_icon.hpp"
#include "shell/page_files.hpp"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using trawlex::shell::PageResponse;

constexpr std::string_view kIndex = R"(<!doctype html>
<html lang="en"><head><meta charset="UTF-8"><title>e2e</title>
<link rel="stylesheet" href="/app.css">
<script type="module" src="/app.js"></script></head>
<body><div id="root">loading</div></body></html>
)";

// Records every policy violation; proves that 'self' covers the page's own scheme by loading at all.
constexpr std::string_view kScript = R"(
window.__violations = [];
document.addEventListener("securitypolicyviolation", (e) => {
  window.__violations.push(e.violatedDirective + " " + e.blockedURI);
});
window.__scriptLoaded = true;
document.getElementById("root").textContent = "ready";
)";

constexpr std::string_view kStyle = "body { background: rgb(1, 2, 3); color: rgb(230, 230, 230); margin: 0; font: 32px sans-serif; }\n";

PageResponse serve(std::string_view path) {
    PageResponse answer;
    std::string_view type;
    if (path == "/index.html") answer.body = kIndex, type = "text/html";
    else if (path == "/app.js") answer.body = kScript, type = "text/javascript";
    else if (path == "/app.css") answer.body = kStyle, type = "text/css";
    else answer.status = 404, answer.body = "Not Found", type = "text/plain";
    answer.content_type = type;
    answer.headers = {{"Content-Type", type}, {"Content-Security-Policy", trawlex::shell::kContentSecurityPolicy}};
    return answer;
}

std::string json_string(std::string_view text) {
    std::string out;
    trawlex::base::append_json_string(out, text);
    return out;
}

// The pixels of a picture as tight 8-bit RGBA rows; empty unless it is 8-bit RGBA.
std::string rgba_rows(GdkPixbuf* picture) {
    if (!picture || gdk_pixbuf_get_bits_per_sample(picture) != 8 || !gdk_pixbuf_get_has_alpha(picture) ||
        gdk_pixbuf_get_n_channels(picture) != 4)
        return {};
    const int width = gdk_pixbuf_get_width(picture);
    const int stride = gdk_pixbuf_get_rowstride(picture);
    const auto* pixels = reinterpret_cast<const char*>(gdk_pixbuf_read_pixels(picture));
    std::string rows;
    for (int y = 0; y < gdk_pixbuf_get_height(picture); ++y) rows.append(pixels + y * stride, width * 4);
    return rows;
}

// The icon that the window carries, compared with the compiled-in pixels and with the artwork's
// 32x32 PNG decoded here, so that the compiled-in copy cannot drift from the committed picture.
std::string window_icon_report(GtkWidget* window) {
    GdkPixbuf* icon = gtk_window_get_icon(GTK_WINDOW(window));
    const auto compiled = trawlex::shell::window_icon_rgba();
    const std::string compiled_rows(reinterpret_cast<const char*>(compiled.data()), compiled.size());
    const std::string shown = rgba_rows(icon);
    GdkPixbuf* png = gdk_pixbuf_new_from_file(TRAWLEX_WINDOW_ICON_PNG, nullptr);
    const std::string decoded = rgba_rows(png);
    if (png) g_object_unref(png);
    std::string out = "{\"set\":" + std::string(icon ? "true" : "false");
    if (icon) {
        out += ",\"width\":" + std::to_string(gdk_pixbuf_get_width(icon));
        out += ",\"height\":" + std::to_string(gdk_pixbuf_get_height(icon));
    }
    out += ",\"compiledBytes\":" + std::to_string(compiled.size());
    out += ",\"sameAsCompiled\":" + std::string(!shown.empty() && shown == compiled_rows ? "true" : "false");
    out += ",\"sameAsPng\":" + std::string(!decoded.empty() && decoded == compiled_rows ? "true" : "false");
    return out + "}";
}

// Threads that stream channel messages, joined before exit.
std::vector<std::thread> g_workers;
// Descriptors held to keep the app at its limit.
std::vector<int> g_held;

bool handle(trawlex::shell::InvokeRequest request) {
    const auto* args = std::get_if<trawlex::base::Json>(&request.payload);
    const trawlex::base::Json* object = args && args->is_object() ? args : nullptr;
    if (request.command == "echo") {
        const auto* text = object ? object->find("text") : nullptr;
        if (!text || !text->is_string()) request.respond(trawlex::base::make_error("missing text"));
        else request.respond(json_string(text->as_string()));
        return true;
    }
    if (request.command == "gone_text") {
        request.respond(trawlex::base::make_error("text no longer in the file", trawlex::base::ErrorKind::TextGone));
        return true;
    }
    if (request.command == "text_of_length") {
        const auto* length = object ? object->find("length") : nullptr;
        if (!length || !length->is_integer()) request.respond(trawlex::base::make_error("missing length"));
        else request.respond(json_string(std::string(length->as_uint(), 'x')));
        return true;
    }
    if (request.command == "take_descriptors") {
        for (;;) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) break;
            g_held.push_back(fd);
        }
        request.respond(std::to_string(g_held.size()));
        return true;
    }
    if (request.command == "give_back_descriptors") {
        for (const int fd : g_held) ::close(fd);
        g_held.clear();
        request.respond(std::string("null"));
        return true;
    }
    if (request.command == "count_to") {
        const auto* count = object ? object->find("count") : nullptr;
        const auto* channel = object ? object->find("onMessage") : nullptr;
        constexpr std::string_view kPrefix = "__CHANNEL__:";
        if (!count || !count->is_integer() || !channel || !channel->is_string() ||
            !channel->as_string().starts_with(kPrefix)) {
            request.respond(trawlex::base::make_error("bad arguments"));
            return true;
        }
        auto id = static_cast<std::uint32_t>(std::stoul(channel->as_string().substr(kPrefix.size())));
        auto sink = request.open_channel(id);
        std::uint64_t n = count->as_uint();
        // From another thread, as the back end's tasks send.
        g_workers.emplace_back([sink, n, respond = request.respond] {
            for (std::uint64_t i = 0; i < n; ++i) (void)sink->send("{\"i\":" + std::to_string(i) + "}");
            respond(std::to_string(n));
        });
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    bool automation = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--automation") == 0) automation = true;
    gtk_init(&argc, &argv);

    trawlex::shell::ShellWindowOptions options;
    options.page = serve;
    options.automation = automation;
    options.automation_browser_name = "trawlex-e2e";
    auto window = trawlex::shell::ShellWindow::create(std::move(options));
    trawlex::shell::ShellWindow* raw = window.get();
    window->set_command_handler([raw](trawlex::shell::InvokeRequest request) {
        if (request.command == "window_icon") {
            request.respond(window_icon_report(raw->gtk_window()));
            return true;
        }
        if (request.command == "ping_event") {
            raw->emit_event("menu:check-updates", "null");
            request.respond(std::string("null"));
            return true;
        }
        return handle(std::move(request));
    });
    window->set_on_closed([] { gtk_main_quit(); });
    gtk_main();
    for (auto& t : g_workers) t.join();
    window.reset();
    return 0;
}
