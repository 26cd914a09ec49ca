/*
 * Dispatches the page's plugin calls by name, reads their arguments and answers through the
 * request's responder. Dialog, opener and restart calls start on the calling thread; updater work
 * goes through run_blocking and answers from there. An update found by a check is kept between
 * calls, and a later install uses that one. Callbacks capture copies of what they need instead of
 * the Handler, since they may run after it has gone.
 */
#include "shell/gtk_plugin_handler.hpp"

#include "shell/gtk_main_thread.hpp"
#include "shell/opener_scope.hpp"
#include "shell/updater.hpp"


#include <memory>
#include <mutex>
#include <thread>

namespace trawlex::shell {
namespace {

const std::string kNull = "null";

// The update the page may install: the one found by the last check that found one, as the
// page's own notion of the pending update.
struct KeptUpdate {
    // Guards `update`, which a check writes on a worker thread and an install reads on the calling
    // one.
    std::mutex mutex;
    std::optional<UpdateInfo> update;
};

struct Handler {
    PluginServices services;
    // Shared so that a check still running keeps it alive after the Handler is destroyed.
    std::shared_ptr<KeptUpdate> kept = std::make_shared<KeptUpdate>();

    // True means the call is taken and is or will be answered; false leaves the request unanswered
    // for the caller to deal with.
    bool serve(InvokeRequest& r) {
        const std::string& name = r.command;
        if (name == "plugin:dialog|open") return dialog_open(r);
        if (name == "plugin:dialog|message") return dialog_message(r);
        if (name == "plugin:opener|open_url") return open_url(r);
        if (name == "plugin:process|restart") return restart(r);
        if (name == "plugin:updater|check") return updater_check(r);
        if (name == "plugin:updater|download_and_install") return updater_install(r);
        return false;
    }

    bool dialog_open(InvokeRequest& r) {
        auto options = read_open_dialog_options(r.command, r.payload);
        if (!options) return answer_error(r, options.take_error());
        // Read before the options are moved away; it decides whether the answer is one path or a
        // list.
        const bool multiple = options->multiple;
        services.open_dialog(std::move(*options), [respond = r.respond, multiple](std::vector<std::string> paths) {
            respond(open_dialog_answer_json(paths, multiple));
        });
        return true;
    }

    bool dialog_message(InvokeRequest& r) {
        auto options = read_message_dialog_options(r.command, r.payload);
        if (!options) return answer_error(r, options.take_error());
        services.message_dialog(std::move(*options), [respond = r.respond] { respond(kNull); });
        return true;
    }

    bool open_url(InvokeRequest& r) {
        auto url = read_open_url(r.command, r.payload);
        if (!url) return answer_error(r, url.take_error());
        // The scope is checked before the service sees the URL, because open_url relies on it.
        if (!opener_scope().permits(*url)) return answer_error(r, base::make_error(opener_rejection_text(*url)));
        auto opened = services.open_url(*url);
        if (!opened) return answer_error(r, opened.take_error());
        r.respond(kNull);
        return true;
    }

    bool restart(InvokeRequest& r) {
        // Prepared before answering, so a restart that cannot happen still reports its error;
        // after the null answer there would be no way to do so.
        auto step = services.prepare_restart();
        if (!step) return answer_error(r, step.take_error());
        r.respond(kNull);
        // Queued behind the answer, which the responder also hands to the main loop.
        post_to_main_thread(std::move(*step));
        return true;
    }

    bool updater_check(InvokeRequest& r) {
        services.run_blocking([check = services.updater.check, kept = kept, respond = r.respond] {
            auto found = check();
            if (!found) {
                respond(found.take_error());
                return;
            }
            // A check that finds nothing or fails leaves the earlier update in place. If one check
            // finds 1.2 and the next finds none, an install still gets 1.2.
            if (*found) {
                std::lock_guard lock(kept->mutex);
                kept->update = **found;
            }
            // Answers after storing the update, so the page can ask for the install right away,
            // and after the lock is released.
            respond(check_result_json(*found));
        });
        return true;
    }

    bool updater_install(InvokeRequest& r) {
        std::optional<UpdateInfo> update;
        {
            std::lock_guard lock(kept->mutex);
            // Copied so that the lock is not held during the download, and a check running
            // meanwhile cannot change what is being installed.
            update = kept->update;
        }
        if (!update) return answer_error(r, base::make_error("no update to install: check for updates first"));
        services.run_blocking([install = services.updater.download_and_install, update = std::move(*update),
                               respond = r.respond] {
            auto done = install(update);
            if (!done) {
                respond(done.take_error());
                return;
            }
            respond(kNull);
        });
        return true;
    }

    // Returns true because a call that failed has still been answered.
    static bool answer_error(InvokeRequest& r, base::Error error) {
        r.respond(std::move(error));
        return true;
    }
};

void run_on_own_thread(std::function<void()> work) {
    // Detached: a download may outlive the window, and nothing waits for it at exit.
    std::thread(std::move(work)).detach();
}

}  // namespace

PluginHandler make_plugin_handler(PluginServices services) {
    if (!services.run_blocking) services.run_blocking = run_on_own_thread;
    // std::function copies its target, so the handler is shared: copies of the returned function
    // then see the same kept update.
    auto handler = std::make_shared<Handler>();
    handler->services = std::move(services);
    return [handler](InvokeRequest request) { return handler->serve(request); };
}

}  // namespace trawlex::shell
