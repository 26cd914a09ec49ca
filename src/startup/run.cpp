#include "startup/run.hpp"

#include "base/log.hpp"
#include "commands/command_context.hpp"
#include "ipc/server.hpp"
#include "runtime/runtime.hpp"
#include "shell/app_config.hpp"
#include "shell/capability.hpp"
#include "startup/run_client.hpp"
#include "startup/run_usage.hpp"
#include "startup/setup_args.hpp"
#include "startup/setup_backend.hpp"
#include "startup/setup_descriptors.hpp"
#include "startup/setup_paths.hpp"
#include "startup/setup_window.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <variant>

namespace trawlex::startup {

namespace {

constexpr int kConfigFailureCode = 101;

// The compiled-in configuration and capability must parse; nothing starts otherwise.
bool configuration_holds() {
    if (auto checked = shell::check_app_config(shell::app_config()); !checked) {
        std::fprintf(stderr, "trawlex: creating the generated configuration failed: %s\n",
                     checked.error().message.c_str());
        return false;
    }
    if (auto checked = shell::check_app_capabilities(); !checked) {
        std::fprintf(stderr, "trawlex: creating the generated configuration failed: %s\n",
                     checked.error().message.c_str());
        return false;
    }
    return true;
}

// Ends the process without shutdown work: sources are not stopped and nothing is saved. The
// runtime's threads are not joined either, since a source may sit in a blocking read (standard
// input, a FIFO) that nothing can interrupt, and running static destructors under live worker
// threads would race with them.
[[noreturn]] void leave(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
}

int run_window(const LaunchArgs& launch, PageSource page, int argc, char** argv) {
    if (auto raised = raise_descriptor_limit(); !raised) {
        base::log::get("startup")->warn("cannot raise the open-file limit: {}", raised.error().message);
    }
    auto paths = resolve_paths();
    if (!paths) {
        std::fprintf(stderr, "trawlex: %s\n", paths.error().message.c_str());
        return 1;
    }
    if (!gtk_init_check(&argc, &argv)) {
        std::fputs("trawlex: cannot open a display (the window needs an X11 or Wayland session)\n", stderr);
        return 1;
    }
    auto backend = Backend::create(paths.value());
    // The command line reaches this app through its socket; the window runs without it when the
    // socket cannot be made.
    const auto& state = backend->commands().state;
    if (auto started = ipc::spawn_cli_server(*backend->dispatch().runtime, state.global_index, paths.value());
        !started) {
        base::log::get("ipc")->error("CLI IPC server failed to start: {}", started.error().message);
    }

    WindowSetup setup;
    setup.dispatch = &backend->dispatch();
    setup.automation = launch.automation;
    setup.page = page;
    setup.data_directory = webview_data_dir(paths.value()).string();
    setup.argv = launch.argv;
    setup.on_closed = [] { gtk_main_quit(); };
    auto window = MainWindow::open(std::move(setup));

    gtk_main();
    // Lets WebKit's helper processes see the view go before the process ends.
    window.reset();
    leave(0);
}

}  // namespace

int run(int argc, char** argv, PageSource page) {
    base::log::init_from_env();
    if (!configuration_holds()) return kConfigFailureCode;
    LaunchArgs launch = read_launch_args(argc, argv);
    if (const auto* client = std::get_if<shell::ClientCommand>(&launch.mode)) return run_client(*client);
    if (std::holds_alternative<shell::HelpRequest>(launch.mode)) return print_help();
    if (const auto* error = std::get_if<shell::UsageError>(&launch.mode)) return report_usage_error(*error);
    return run_window(launch, page, argc, argv);
}

}  // namespace trawlex::startup
