/*
 * Replaces the two dialog services with ones that answer without a display of any dialog. Both
 * call `done` before they return, unlike a native dialog, which answers later.
 */
#include "shell/gtk_plugin_automation.hpp"

#include "base/log.hpp"

#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace trawlex::shell {

namespace {

// Removing the file makes each answer count once, so the next dialog does not pick up old paths.
// The error_code form keeps a missing file from throwing.
std::vector<std::string> take_answer(const std::filesystem::path& answers) {
    std::vector<std::string> paths;
    std::ifstream in(answers);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) paths.push_back(line);
    }
    std::error_code ignored;
    std::filesystem::remove(answers, ignored);
    return paths;
}

}  // namespace

void answer_dialogs_from_file(PluginServices& services, std::filesystem::path answers) {
    services.open_dialog = [answers](OpenDialogOptions options, std::function<void(std::vector<std::string>)> done) {
        auto paths = take_answer(answers);
        // A single-choice dialog keeps only the first line of the file.
        if (!options.multiple && paths.size() > 1) paths.resize(1);
        done(std::move(paths));
    };
    services.message_dialog = [](MessageDialogOptions options, std::function<void()> done) {
        base::log::get("shell")->info("message dialog answered for automation: {}", options.message);
        done();
    };
}

}  // namespace trawlex::shell
