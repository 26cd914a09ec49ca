/*
 * Runs one window around a web view and carries calls between its page and the application. A page
 * call arrives in handle_message, passes through the router, and is answered by way of
 * make_responder, which posts to the main thread, where finish_reply finds the waiting reply by
 * its id. Events and channel batches go the other way through call_page. The state lives in Core:
 * signal handlers hold a raw pointer to it, while posted answers and events hold weak ones and are
 * dropped once it is gone.
 */
#include "shell/gtk_shell_window.hpp"

#include "base/json_writer.hpp"
#include "base/log.hpp"
#include "shell/gtk_bridge_script.hpp"
#include "shell/gtk_channel_outbox.hpp"
#include "shell/gtk_invoke_key.hpp"
#include "shell/gtk_invoke_router.hpp"
#include "shell/gtk_ipc_headroom.hpp"
#include "shell/gtk_main_thread.hpp"
#include "shell/gtk_page_origin.hpp"
#include "shell/gtk_page_restarts.hpp"
#include "shell/gtk_window_icon.hpp"

#include <fmt/format.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <unordered_map>

namespace trawlex::shell {

namespace {

// A success value is pasted in as it is, so it must already be JSON: [1] becomes
// {"ok":true,"value":[1]}. An error message is plain text and goes through the writer, which
// quotes it.
std::string answer_envelope(const InvokeAnswer& answer) {
    std::string text;
    if (answer.ok()) {
        // The value is JSON text from the back end's writer; the page parses the whole envelope.
        text = "{\"ok\":true,\"value\":";
        // An empty value would leave nothing after the colon and make the envelope unparsable, so
        // null takes its place.
        text += answer.value().empty() ? std::string("null") : answer.value();
        text += "}";
    } else {
        // The kind of an error the page acts on goes beside its text; the page shows the text.
        base::JsonWriter w(text);
        w.begin_object().key("ok").boolean(false).key("error").string(answer.error().message);
        if (answer.error().kind == base::ErrorKind::TextGone) w.key("kind").string("textGone");
        w.end_object();
    }
    return text;
}

// Gives nothing for a missing property or one that is not a string; numbers are not converted. The
// property value and the text are both owned here and released before returning.
std::optional<std::string> string_property(JSCValue* object, const char* name) {
    JSCValue* value = jsc_value_object_get_property(object, name);
    std::optional<std::string> result;
    if (value && jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        result = std::string(text);
        g_free(text);
    }
    if (value) g_object_unref(value);
    return result;
}

// 1u << 20 is 1,048,576; a length of exactly that many elements is still accepted.
constexpr guint kMaxPayloadBytes = 1u << 20;
constexpr const char* kPageGivenUpText = "The window's page stopped working; restart Trawlex.";

const char* termination_text(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED: return "it crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "it exceeded the memory limit";
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "it was terminated on request";
    }
    return "unknown reason";
}
// Keyless calls are held unanswered; past this many the oldest are let go.
constexpr std::size_t kMaxDroppedCalls = 256;

// An empty array gives an empty vector, while a missing property, another type or a bad length
// gives nothing, so the two cases stay distinct. Elements are cut to their low eight bits: 256
// becomes 0 and -1 becomes 255.
std::optional<std::vector<std::uint8_t>> bytes_property(JSCValue* object, const char* name) {
    JSCValue* value = jsc_value_object_get_property(object, name);
    std::optional<std::vector<std::uint8_t>> result;
    if (value && jsc_value_is_array(value)) {
        JSCValue* length = jsc_value_object_get_property(value, "length");
        // The length is tested as a double. NaN fails the range comparison, and 2.5 differs from
        // its cast 2. The range test stands first because casting a double outside the range of
        // guint is undefined.
        const double count = jsc_value_to_double(length);
        g_object_unref(length);
        // A page can make an array's length anything; no command takes bytes, so a large or
        // odd one is simply malformed rather than a loop of billions of calls on this thread.
        if (!(count >= 0 && count <= static_cast<double>(kMaxPayloadBytes)) || count != static_cast<guint>(count)) {
            g_object_unref(value);
            return std::nullopt;
        }
        const auto n = static_cast<guint>(count);
        std::vector<std::uint8_t> bytes;
        bytes.reserve(n);
        for (guint i = 0; i < n; ++i) {
            JSCValue* item = jsc_value_object_get_property_at_index(value, i);
            bytes.push_back(static_cast<std::uint8_t>(jsc_value_to_int32(item)));
            g_object_unref(item);
        }
        result = std::move(bytes);
    }
    if (value) g_object_unref(value);
    return result;
}

}  // namespace

// The state behind a ShellWindow. It is held by a shared pointer so that posted work can test
// through a weak one whether it still exists.
struct ShellWindow::Core {
    // Holds one reference to each object but has no destructor, so copying it adds no reference.
    // Exactly one copy of each entry must reach release().
    struct PendingReply {
        WebKitScriptMessageReply* reply;
        JSCContext* context;
    };

    ShellWindowOptions options;
    std::string key;
    InvokeRouter router;
    // Set by create() right after construction, and needed by make_responder. It is weak because a
    // strong pointer to itself would keep the Core alive for good.
    std::weak_ptr<Core> self;
    WebKitWebContext* web_context = nullptr;
    WebKitUserContentManager* content = nullptr;
    GtkWidget* window = nullptr;
    GtkWidget* overlay = nullptr;
    // `window` and `view` are set to null when the window goes, from either side; the other
    // methods use a null `view` as the sign that there is no page to talk to.
    WebKitWebView* view = nullptr;
    std::shared_ptr<ChannelOutbox> outbox;
    PluginHandler app_plugins;
    // An entry exists exactly as long as its call waits for an answer; finish_reply relies on this
    // to ignore a second one.
    std::unordered_map<std::uint64_t, PendingReply> pending;
    // Calls without the invoke key: held unanswered (a released reply would answer undefined).
    std::vector<PendingReply> dropped;
    // Ids are not reused, even after a page reload, so a late answer to an old page's call cannot
    // reach a call of the new page.
    std::uint64_t next_reply = 1;
    std::function<void()> on_closed;
    bool closed = false;
    PageRestarts restarts;
    // Once set it stays set: page_died then returns at once and no further load is tried.
    bool page_given_up = false;

    Core(ShellWindowOptions o, std::string k)
        : options(std::move(o)), key(std::move(k)), router(key, options.label) {}

    // The window goes first, while the content manager and web context that its view uses are
    // still referenced. Handlers on those two are disconnected before the references are given up,
    // because they carry this Core's address and the objects may live on elsewhere.
    ~Core() {
        shutdown();
        release_replies();
        if (content) {
            g_signal_handlers_disconnect_by_data(content, this);
            g_object_unref(content);
        }
        if (web_context) {
            g_signal_handlers_disconnect_by_data(web_context, this);
            g_object_unref(web_context);
        }
    }

    // Closing from our side: no on_closed callback, nothing delivered afterwards.
    void shutdown() {
        // Runs twice in a normal teardown, from ~ShellWindow and again from ~Core; the second run
        // finds `window` null and stops. The handlers are disconnected before the widget is
        // destroyed, since the destroy signal would otherwise reach mark_closed. The members are
        // cleared first so that anything running during the destruction sees no window.
        closed = true;
        if (outbox) outbox->close();
        if (!window) return;
        GtkWidget* w = window;
        g_signal_handlers_disconnect_by_data(w, this);
        window = nullptr;
        view = nullptr;
        gtk_widget_destroy(w);
    }

    static void release(PendingReply& p) {
        g_object_unref(p.context);
        webkit_script_message_reply_unref(p.reply);
    }

    // Gives the replies up without answering them. A responder that fires later finds no entry for
    // its id, and finish_reply returns without doing anything.
    void release_replies() {
        for (auto& [id, p] : pending) release(p);
        pending.clear();
        for (auto& p : dropped) release(p);
        dropped.clear();
    }

    // The web process died: the view keeps its last picture and answers nothing until a page is
    // loaded again. The back end lives on, so a new page of the same entry and origin (with the
    // same key, script and policy) takes its state from it as at a first start.
    void page_died(WebKitWebProcessTerminationReason reason) {
        // A closed window needs no new page, and a page already given up must not get a second
        // label.
        if (closed || !view || page_given_up) return;
        // The dead page's channels and calls go with it; its sources' later messages are dropped.
        outbox->new_document();
        release_replies();
        auto log = base::log::get("shell");
        if (!restarts.may_reload(PageRestarts::Clock::now())) {
            log->error("the page's web process ended ({}), too often to load the page again", termination_text(reason));
            give_up_page();
            return;
        }
        log->error("the page's web process ended ({}); loading the page again", termination_text(reason));
        webkit_web_view_load_uri(view, page_uri(options.entry_file, options.page_origin).c_str());
    }

    // A page that keeps dying is not loaded again: the window says so in a native label instead.
    void give_up_page() {
        // The view is hidden, not destroyed, so the window keeps its layout and the overlay shows
        // the label in its place.
        page_given_up = true;
        gtk_widget_hide(GTK_WIDGET(view));
        GtkWidget* label = gtk_label_new(kPageGivenUpText);
        gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
        gtk_widget_set_halign(label, GTK_ALIGN_CENTER);
        gtk_widget_set_valign(label, GTK_ALIGN_CENTER);
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay), label);
        // The label must be shown by itself: gtk_widget_show_all ran in create(), before it
        // existed.
        gtk_widget_show(label);
    }

    // Runs `body` in the page with each argument as a named string variable. The values are never
    // pasted into the script source, so they need no quoting. After closing, the message is
    // silently discarded.
    void call_page(const char* body, std::initializer_list<std::pair<const char*, const std::string*>> args) {
        if (closed || !view) return;
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
        for (auto [name, value] : args) {
            // g_variant_new_string requires valid UTF-8. Checking with the explicit size also
            // rejects an embedded zero byte, at which c_str() would cut the text short. One bad
            // argument drops the whole message, and the half-filled builder has to be cleared by
            // hand.
            if (!g_utf8_validate(value->data(), static_cast<gssize>(value->size()), nullptr)) {
                base::log::get("shell")->error("dropped a page message that is not valid UTF-8");
                g_variant_builder_clear(&builder);
                return;
            }
            g_variant_builder_add(&builder, "{sv}", name, g_variant_new_string(value->c_str()));
        }
        // The completion callback gets no pointer to the Core, so it can run after the Core is
        // gone. It only logs a failure and releases the script's result.
        webkit_web_view_call_async_javascript_function(
            view, body, -1, g_variant_builder_end(&builder), nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer) {
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                    WEBKIT_WEB_VIEW(source), result, &error);
                if (error) {
                    base::log::get("shell")->error("page delivery failed: {}", error->message);
                    g_error_free(error);
                }
                if (value) g_object_unref(value);
            },
            nullptr);
    }

    void finish_reply(std::uint64_t id, const std::string& envelope) {
        auto it = pending.find(id);
        if (it == pending.end()) return;  // answered already
        // The entry leaves the map before anything is sent, so the same id cannot be answered
        // twice. From here on `p` holds the references, and release(p) at the end gives them back.
        PendingReply p = it->second;
        pending.erase(it);
        // Channel messages wait for their next flush; those sent before this answer go first.
        outbox->flush();
        // An answer WebKit would drop is replaced by one small enough to arrive.
        std::string replaced;
        // The size tested is that of the whole envelope, not just the value. If it does not fit,
        // even a successful answer reaches the page as ok:false; `replaced` stays empty otherwise,
        // and that decides which text is sent.
        if (auto fits = page_message_fits(envelope.size()); !fits) {
            base::log::get("shell")->error("an answer of {} bytes cannot reach the page: {}", envelope.size(),
                                           fits.error().message);
            replaced = answer_envelope(
                base::make_error(fmt::format("the answer could not be sent to the page: {}", fits.error().message)));
        }
        // A script value belongs to a context, which is why the one of the original call was kept
        // with the reply.
        JSCValue* value = jsc_value_new_string(p.context, replaced.empty() ? envelope.c_str() : replaced.c_str());
        webkit_script_message_reply_return_value(p.reply, value);
        g_object_unref(value);
        release(p);
    }

    // The envelope is built on whichever thread answers, and the finished text is posted to the
    // main thread, where the reply and GTK objects are used. The weak pointer keeps a slow command
    // from holding the Core alive.
    InvokeResponder make_responder(std::uint64_t id) {
        return [weak = self, id](InvokeAnswer answer) {
            post_to_main_thread([weak, id, envelope = answer_envelope(answer)] {
                if (auto core = weak.lock()) core->finish_reply(id, envelope);
            });
        };
    }

    // Plugin operations the window serves itself; the rest go to the app.
    bool serve_plugin(InvokeRequest request) {
        // The router calls this as its plugin handler. Dragging is answered at once, even when no
        // pointer was found. False means that the app has no handler or did not take the request.
        if (request.command == "plugin:window|start_dragging") {
            start_dragging();
            request.respond(std::string("null"));
            return true;
        }
        return app_plugins && app_plugins(std::move(request));
    }

    void start_dragging() {
        // The page's call carries no GDK event, so the pointer position is asked for now, in the
        // root coordinates that gtk_window_begin_move_drag expects. The argument 1 is the primary
        // mouse button. Without a seat or pointer nothing is moved.
        GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window));
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer) return;
        gint x = 0;
        gint y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        gtk_window_begin_move_drag(GTK_WINDOW(window), 1, x, y, GDK_CURRENT_TIME);
    }

    // Takes one call from the page: reads its fields, stores the reply under a new id, and routes
    // it. The reply is parked in `pending`, or in `dropped` if the router refuses the call.
    void handle_message(JSCValue* message, WebKitScriptMessageReply* reply) {
        if (closed || !view) return;
        PageMessage call;
        // Anything but an object carries no key and is dropped by the router.
        if (!jsc_value_is_object(message)) message = nullptr;
        if (message) fill_call(call, message);
        const char* uri = webkit_web_view_get_uri(view);
        // The key is injected into our top frame only; the address check covers a page that
        // navigated (or was navigated) elsewhere while a call was in flight.
        call.from_own_page = uri && is_page_uri(uri, options.page_origin);
        std::uint64_t id = next_reply++;
        JSCContext* context = message ? jsc_value_get_context(message) : nullptr;
        // Without a context no answer value could be made, so the message is routed with a
        // responder that discards the answer, and nothing is stored.
        if (!context) {
            (void)router.route(std::move(call), nullptr, [](InvokeAnswer) {});
            return;
        }
        // Stored before routing, so that the entry is there when an answer comes and when the
        // dropped branch below looks for it. Both references are taken because the reply and
        // context must outlast this signal handler.
        pending.emplace(id, PendingReply{webkit_script_message_reply_ref(reply),
                                         static_cast<JSCContext*>(g_object_ref(context))});
        // Channels share the outbox and not the Core, so a stream that still holds one does not
        // keep the window's state alive.
        ChannelFactory channels = [box = outbox](std::uint32_t channel_id) -> runtime::ChannelPtr {
            return std::make_shared<PageChannel>(box, channel_id);
        };
        if (router.route(std::move(call), std::move(channels), make_responder(id)) == RouteResult::Dropped) {
            auto it = pending.find(id);
            // The entry moves from one container to the other with its references, so none is
            // taken or released. A call adds at most one entry, so removing one is enough: the
            // 257th pushes out the oldest and leaves 256.
            dropped.push_back(it->second);
            pending.erase(it);
            if (dropped.size() > kMaxDroppedCalls) {
                release(dropped.front());
                dropped.erase(dropped.begin());
            }
        }
    }

    // A missing or non-string command or key becomes empty text. `payload` and `bytes` stay
    // optional, so the router can tell an absent one from an empty one.
    static void fill_call(PageMessage& call, JSCValue* message) {
        call.command = string_property(message, "cmd").value_or("");
        call.key = string_property(message, "key").value_or("");
        call.payload_json = string_property(message, "payload");
        call.bytes = bytes_property(message, "bytes");
    }

    // The addresses of the two strings are needed only during call_page, which copies the text
    // into variants before it returns.
    void emit(const std::string& name, const std::string& payload) {
        call_page(kEmitEventBody, {{"event", &name}, {"payload", &payload}});
    }

    // The window went away by itself (closed by the user or by WebDriver).
    void mark_closed() {
        // Reached only through the destroy signal, which shutdown() disconnects first, so
        // on_closed does not fire for a close from our side. The callback comes last and therefore
        // finds the window already marked as gone.
        if (closed) return;
        closed = true;
        outbox->close();
        window = nullptr;
        view = nullptr;
        if (on_closed) on_closed();
    }
};

namespace {

using Core = ShellWindow::Core;

// TRUE tells WebKit that the message is handled even though the answer may come later, through the
// references handle_message has taken.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
    static_cast<Core*>(data)->handle_message(message, reply);
    return TRUE;
}

// New windows are refused outright, and a navigation must lead to a page of the configured origin;
// one without a URI is refused too. FALSE leaves the decision to WebKit's default, which covers
// allowed navigations and the remaining decision types.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (!uri || !is_page_uri(uri, static_cast<Core*>(data)->options.page_origin)) {
            base::log::get("shell")->warn("refused navigation to {}", uri ? uri : "(none)");
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

// Called when the view asks to be closed, for instance by window.close(). Destroying the window
// raises its destroy signal, so this ends in mark_closed and on_closed just like a close by the
// user.
void on_view_close(WebKitWebView*, gpointer data) {
    auto* core = static_cast<Core*>(data);
    if (core->window) gtk_widget_destroy(core->window);
}

void on_window_destroy(GtkWidget*, gpointer data) { static_cast<Core*>(data)->mark_closed(); }

// An automation session that asks for a view is given the existing one, so WebDriver drives the
// window's own page.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<Core*>(data)->view;
}

// A new document gets channels of its own: what the old one's streams still send is dropped.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // Earlier load events still belong to the old document, whose channels must go on working if
    // the new load fails before it commits.
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* core = static_cast<ShellWindow::Core*>(data);
    if (core->outbox) core->outbox->new_document();
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    static_cast<Core*>(data)->page_died(reason);
}

// The name set here is what the session reports as its browser. The view request is connected per
// session, because each start brings a new session object.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* core = static_cast<Core*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, core->options.automation_browser_name.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), core);
}

}  // namespace

// Builds everything in dependency order and loads the page last, when the script, message handler
// and signals are in place. Loading goes on from the main loop, so the caller can still install
// its handlers after this returns and before the page's first call.
std::unique_ptr<ShellWindow> ShellWindow::create(ShellWindowOptions options) {
    auto core = std::make_shared<Core>(std::move(options), make_invoke_key());
    core->self = core;
    const ShellWindowOptions& o = core->options;

    // The Core owns the outbox, so a strong pointer in the outbox's callback would form a cycle
    // and neither would be freed.
    std::weak_ptr<Core> weak = core;
    core->outbox = std::make_shared<ChannelOutbox>(
        [](std::chrono::milliseconds delay, std::function<void()> task) {
            if (delay.count() > 0) {
                post_to_main_thread_after(delay, std::move(task));
            } else {
                post_to_main_thread(std::move(task));
            }
        },
        [weak](std::string batch) {
            if (auto c = weak.lock()) c->call_page(kDeliverChannelsBody, {{"batch", &batch}});
        });
    // The router is a member of the Core, so the raw pointer it stores is valid for as long as the
    // router itself.
    core->router.set_plugin_handler([raw = core.get()](InvokeRequest r) { return raw->serve_plugin(std::move(r)); });

    // Without a data directory the page's storage is kept in memory and ends with the context;
    // otherwise data and cache share the one directory.
    WebKitWebsiteDataManager* data =
        o.data_directory.empty()
            ? webkit_website_data_manager_new_ephemeral()
            : webkit_website_data_manager_new("base-data-directory", o.data_directory.c_str(),
                                              "base-cache-directory", o.data_directory.c_str(), nullptr);
    core->web_context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    // Only the app's own origin is served by the app; a development server's page gets no scheme.
    const bool own_scheme = o.page_origin == kPageOrigin;
    if (own_scheme) register_page_scheme(core->web_context, o.page);
    if (o.automation) {
        webkit_web_context_set_automation_allowed(core->web_context, TRUE);
        g_signal_connect(core->web_context, "automation-started", G_CALLBACK(on_automation_started), core.get());
    }

    core->content = webkit_user_content_manager_new();
    const std::string script = bridge_script(core->key, o.page_origin);
    const std::string allowed = user_script_pattern(o.page_origin);
    const char* allow_list[] = {allowed.c_str(), nullptr};
    // The script carries the invoke key, so it is limited to the top frame and to addresses that
    // match the allow list. Injection at document start puts the bridge in place before the page's
    // own scripts run.
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(core->content, user_script);
    webkit_user_script_unref(user_script);
    // The signal is connected before the handler is registered, so that no message can arrive
    // unheard. The part after "::" must be the registered name, or the handler is not called.
    g_signal_connect(core->content, (std::string("script-message-with-reply-received::") + kInvokeHandlerName).c_str(),
                     G_CALLBACK(on_script_message), core.get());
    webkit_user_content_manager_register_script_message_handler_with_reply(core->content, kInvokeHandlerName,
                                                                             nullptr);

    // The page protocol sends its own policy with every answer; another origin's page gets it from
    // the view, as if its server had sent it.
    const char* policy =
        !own_scheme && !o.content_security_policy.empty() ? o.content_security_policy.c_str() : nullptr;
    // These properties can be set only at construction, hence g_object_new with all of them at
    // once. A null `policy` means that the view adds none.
    core->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", core->web_context,
                                              "user-content-manager", core->content,
                                              "is-controlled-by-automation", o.automation ? TRUE : FALSE,
                                              "default-content-security-policy", policy, nullptr));
    if (!o.composited) {
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(core->view),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    g_signal_connect(core->view, "decide-policy", G_CALLBACK(on_decide_policy), core.get());
    g_signal_connect(core->view, "close", G_CALLBACK(on_view_close), core.get());
    g_signal_connect(core->view, "load-changed", G_CALLBACK(on_load_changed), core.get());
    g_signal_connect(core->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), core.get());

    core->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(core->window), o.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(core->window), o.width, o.height);
    set_window_icon(GTK_WINDOW(core->window));
    if (o.overlay_title_bar) {
        // An empty custom title bar: GTK draws its own frame and the page reaches the top edge.
        GtkWidget* none = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_widget_set_size_request(none, -1, 0);
        // Themes give a title bar a height, padding and border of its own; this one has none.
        GtkCssProvider* flat = gtk_css_provider_new();
        gtk_css_provider_load_from_data(
            flat, "* { min-height: 0; padding: 0; margin: 0; border: none; box-shadow: none; background: none; }",
            -1, nullptr);
        gtk_style_context_add_provider(gtk_widget_get_style_context(none), GTK_STYLE_PROVIDER(flat),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(flat);
        // GTK wants a custom title bar before the window is realized, so this has to stay ahead of
        // gtk_widget_show_all.
        gtk_window_set_titlebar(GTK_WINDOW(core->window), none);
    }
    // The overlay stands between window and view so that other widgets, such as the label of
    // give_up_page, can be laid over the page.
    core->overlay = gtk_overlay_new();
    // The minimum inner size; the window manager cannot shrink the window below its content.
    gtk_widget_set_size_request(core->overlay, o.min_width, o.min_height);
    gtk_container_add(GTK_CONTAINER(core->overlay), GTK_WIDGET(core->view));
    gtk_container_add(GTK_CONTAINER(core->window), core->overlay);
    g_signal_connect(core->window, "destroy", G_CALLBACK(on_window_destroy), core.get());

    webkit_web_view_load_uri(core->view, page_uri(o.entry_file, o.page_origin).c_str());
    gtk_widget_show_all(core->window);
    // Focus goes to the view after it is shown, so that typing reaches the page without a click
    // first.
    gtk_widget_grab_focus(GTK_WIDGET(core->view));
    return std::unique_ptr<ShellWindow>(new ShellWindow(std::move(core)));
}

ShellWindow::ShellWindow(std::shared_ptr<Core> core) : core_(std::move(core)) {}

// Shuts down explicitly instead of leaving it to ~Core: a posted task may hold the Core a little
// longer, but the window has to go now.
ShellWindow::~ShellWindow() { core_->shutdown(); }

void ShellWindow::set_command_handler(CommandHandler handler) { core_->router.set_command_handler(std::move(handler)); }
// Stored in the Core and not in the router, whose plugin handler is serve_plugin; that way the
// window's own operations are tried before the app's.
void ShellWindow::set_plugin_handler(PluginHandler handler) { core_->app_plugins = std::move(handler); }
void ShellWindow::set_permission_check(PermissionCheck check) { core_->router.set_permission_check(std::move(check)); }
void ShellWindow::set_on_closed(std::function<void()> on_closed) { core_->on_closed = std::move(on_closed); }

// Posts even when called on the main thread, so the event is delivered after the caller has
// returned to the loop. The strings are moved into the task, and the event is lost if the window
// is gone by then.
void ShellWindow::emit_event(std::string name, std::string payload_json) {
    post_to_main_thread([weak = std::weak_ptr<Core>(core_), name = std::move(name), payload = std::move(payload_json)] {
        if (auto core = weak.lock()) core->emit(name, payload);
    });
}

const std::string& ShellWindow::label() const { return core_->options.label; }
// Null once the window has been closed, whichever side closed it.
GtkWidget* ShellWindow::gtk_window() const { return core_->window; }
GtkWidget* ShellWindow::overlay() const { return core_->overlay; }

}  // namespace trawlex::shell
