#pragma once
// Under WebDriver no one can click a native dialog, so an automated window answers its dialogs
// from a file the test writes: each open dialog takes the file's lines as the chosen paths (no
// file or an empty one: cancelled) and deletes it; message boxes close at once (their text goes
// to the log).

#include "shell/gtk_plugin_handler.hpp"

#include <filesystem>

namespace trawlex::shell {

void answer_dialogs_from_file(PluginServices& services, std::filesystem::path answers);

}  // namespace trawlex::shell
