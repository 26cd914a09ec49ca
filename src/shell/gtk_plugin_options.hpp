#pragma once
// The arguments of the plugin operations the app serves, read from the page's payload, and the
// answers written back. No GTK here: the reading rules test without a display.

#include "shell/gtk_invoke_types.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace trawlex::shell {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot; "*" matches every file
};

struct OpenDialogOptions {
    std::string title;
    bool multiple = false;
    bool directory = false;
    std::vector<FileFilter> filters;
};

enum class MessageKind { Info, Warning, Error };

struct MessageDialogOptions {
    std::string message;
    std::string title;
    MessageKind kind = MessageKind::Info;
};

base::Result<OpenDialogOptions> read_open_dialog_options(std::string_view command, const InvokePayload& payload);
base::Result<MessageDialogOptions> read_message_dialog_options(std::string_view command,
                                                               const InvokePayload& payload);
// The `url` of an opener call.
base::Result<std::string> read_open_url(std::string_view command, const InvokePayload& payload);

// null when nothing was chosen; one path when `multiple` is off, else a list of paths.
std::string open_dialog_answer_json(const std::vector<std::string>& paths, bool multiple);

}  // namespace trawlex::shell
