/*
 * Opens URLs through the desktop, restarts the program in place, and bundles both with the dialogs
 * and the updater into one set of services. A restart has two steps: prepare_restart checks the
 * target and reports failure as a result, and the function it returns does the replacement when it
 * is called.
 */
#include "shell/gtk_plugin_system.hpp"

#include "base/log.hpp"
#include "shell/gtk_plugin_dialogs.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstring>
#include <linux/close_range.h>
#include <unistd.h>

namespace trawlex::shell {

base::Result<void> launch_default_for_uri(const std::string& url) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        // The text is built before g_clear_error, which frees the message it quotes.
        std::string text = fmt::format("Failed to open {}: {}", url, error ? error->message : "unknown error");
        g_clear_error(&error);
        return base::make_error(std::move(text));
    }
    return {};
}

base::Result<std::function<void()>> prepare_restart(const RestartTarget& target) {
    if (target.executable.empty() || target.argv.empty()) return base::make_error("restart: no executable known");
    if (::access(target.executable.c_str(), X_OK) != 0) {
        return base::make_error(
            fmt::format("restart: cannot run {}: {}", target.executable.string(), std::strerror(errno)));
    }
    return std::function<void()>([target] {
        // The pointers borrow from the captured copy of `target`, and execv needs the closing
        // null. Descriptors are marked close-on-exec instead of being closed, so they remain
        // usable for the log line if execv fails.
        std::vector<char*> argv;
        for (const auto& a : target.argv) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // The new start gets only stdin, stdout and stderr, as a start from the desktop would.
        ::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);
        ::execv(target.executable.c_str(), argv.data());
        base::log::get("shell")->error("restart: execv {} failed: {}", target.executable.string(),
                                       std::strerror(errno));
    });
}

// The dialog services keep `parent` as a bare pointer, so the window must outlive their use.
PluginServices gtk_plugin_services(GtkWindow* parent, RestartTarget target, UpdaterBackend updater) {
    PluginServices s;
    s.open_dialog = [parent](OpenDialogOptions options, std::function<void(std::vector<std::string>)> done) {
        show_open_dialog(parent, options, std::move(done));
    };
    s.message_dialog = [parent](MessageDialogOptions options, std::function<void()> done) {
        show_message_dialog(parent, options, std::move(done));
    };
    s.open_url = launch_default_for_uri;
    s.prepare_restart = [target = std::move(target)] { return prepare_restart(target); };
    s.updater = std::move(updater);
    return s;
}

}  // namespace trawlex::shell
