/*
 * Shows GTK's file chooser and message box without blocking: each show function returns at once,
 * and the answer arrives later in a "response" handler on the main loop. The callback waits in a
 * small heap object passed as signal data. The file chooser's handler frees that object itself,
 * while the message box ties it to the signal connection.
 */
#include "shell/gtk_plugin_dialogs.hpp"

#include <gtk/gtk.h>

namespace trawlex::shell {
namespace {

// Owned by the pending dialog; on_open_response releases both the chooser and this object.
struct OpenDialog {
    GtkFileChooserNative* chooser;
    std::function<void(std::vector<std::string>)> done;
};

// A response other than accept leaves `paths` empty, which callers read as cancelled.
void on_open_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* open = static_cast<OpenDialog*>(data);
    std::vector<std::string> paths;
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        for (GSList* f = files; f; f = f->next) {
            paths.emplace_back(static_cast<const char*>(f->data));
        }
        // The list and the file names in it both belong to us.
        g_slist_free_full(files, g_free);
    }
    // The callback is moved out and run last, so the chooser and its data are already released if
    // it opens another dialog.
    auto done = std::move(open->done);
    g_object_unref(open->chooser);
    delete open;
    done(std::move(paths));
}

// "log" becomes the glob "*.log"; "*" stays as it is, since "*.*" would miss names without a dot.
std::string pattern_for(const std::string& extension) {
    if (extension == "*") return "*";
    return "*." + extension;
}

struct MessageDialog {
    std::function<void()> done;
};

void on_message_response(GtkDialog* dialog, gint, gpointer data) {
    // Taken out before the destroy, which disconnects the signal and so lets free_message delete
    // the MessageDialog.
    auto done = std::move(static_cast<MessageDialog*>(data)->done);
    gtk_widget_destroy(GTK_WIDGET(dialog));
    if (done) done();
}

void free_message(gpointer data, GClosure*) { delete static_cast<MessageDialog*>(data); }

GtkMessageType message_type(MessageKind kind) {
    switch (kind) {
    case MessageKind::Warning: return GTK_MESSAGE_WARNING;
    case MessageKind::Error: return GTK_MESSAGE_ERROR;
    case MessageKind::Info: break;
    }
    // Info leaves the switch and lands here, as would a value outside the enum.
    return GTK_MESSAGE_INFO;
}

}  // namespace

void show_open_dialog(GtkWindow* parent, const OpenDialogOptions& options,
                      std::function<void(std::vector<std::string>)> done) {
    const GtkFileChooserAction action =
        options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    // A null title lets GTK use its default one.
    const char* title = options.title.empty() ? nullptr : options.title.c_str();
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(title, parent, action, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), options.multiple ? TRUE : FALSE);
    // The answer is a list of local file names, so locations without one are kept out.
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
    for (const auto& f : options.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto& extension : f.extensions) gtk_file_filter_add_pattern(filter, pattern_for(extension).c_str());
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);  // takes the floating reference
    }
    // A native chooser belongs to no parent widget, so the reference from its creation is kept
    // here until the response.
    auto* open = new OpenDialog{chooser, std::move(done)};
    g_signal_connect(chooser, "response", G_CALLBACK(on_open_response), open);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void show_message_dialog(GtkWindow* parent, const MessageDialogOptions& options, std::function<void()> done) {
    // "%s": the message is the page's text, never a format.
    GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               message_type(options.kind), GTK_BUTTONS_OK, "%s",
                                               options.message.c_str());
    if (!options.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
    auto* message = new MessageDialog{std::move(done)};
    // Also covers Escape and the window's close button (GTK_RESPONSE_DELETE_EVENT).
    // The data goes with the dialog, also when it is destroyed along with its parent unanswered.
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_message_response), message, free_message,
                          GConnectFlags(0));
    // Returns at once; `done` runs from on_message_response, and not at all if the parent takes
    // the dialog down unanswered.
    gtk_widget_show(dialog);
}

}  // namespace trawlex::shell
