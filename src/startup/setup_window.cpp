/*
 * Puts the main window together and keeps its pieces alive as one unit. MainWindow::open settles
 * the options that window creation consumes, then attaches the handlers, the close callback, the
 * menu and the title buttons, the later pieces referring to the window or the menu. Environment
 * variables influence the drawing mode and, in an automation window, the updater's endpoint and
 * the dialog answers.
 */
#include "startup/setup_window.hpp"

#include "base/log.hpp"
#include "shell/drawing_choice.hpp"
#include "shell/gtk_gl_renderer.hpp"
#include "shell/gtk_menu_window.hpp"
#include "shell/gtk_plugin_automation.hpp"
#include "shell/gtk_plugin_system.hpp"
#include "shell/gtk_plugin_updater.hpp"
#include "shell/gtk_shell_window.hpp"
#include "shell/gtk_title_buttons.hpp"
#include "startup/setup_call.hpp"
#include "startup/setup_config.hpp"

#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

namespace trawlex::startup {

// The order of the members matters, as they are destroyed from last to first: the buttons hold a
// raw pointer to the menu and the menu's callback a reference to the window, so each goes before
// what it refers to.
struct MainWindow::Parts {
    WindowSetup setup;
    ShellConfig config;
    std::unique_ptr<shell::ShellWindow> window;
    std::unique_ptr<shell::AppMenu> menu;
    std::unique_ptr<shell::TitleButtons> buttons;
};

namespace {

// Taken at start-up: once an update has been installed over the executable, /proc/self/exe
// names a deleted file.
std::filesystem::path own_executable(const std::vector<std::string>& argv) {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) return path;
    // Made absolute now, against the current directory: bin/app started in /opt gives
    // /opt/bin/app. With no arguments the path stays empty.
    return argv.empty() ? std::filesystem::path() : std::filesystem::absolute(argv.front(), ec);
}

shell::PluginHandler plugin_handler(shell::ShellWindow& window, const ShellConfig& config,
                                    const std::vector<std::string>& argv, bool automation) {
    auto executable = own_executable(argv);
    shell::UpdaterBackendSettings updater;
    updater.endpoints = config.update_endpoints;
    updater.pubkey = config.update_pubkey;
    updater.current_version = config.version;
    updater.install_path = executable;
    // Only a window started for WebDriver may be pointed at the test's own update server.
    const char* test_endpoint = std::getenv("TRAWLEX_TEST_UPDATE_ENDPOINT");
    const char* test_pubkey = std::getenv("TRAWLEX_TEST_UPDATE_PUBKEY");
    // Endpoint and key are replaced together or not at all: if only one variable is set, or one is
    // empty, the configured pair stays in use.
    if (automation && test_endpoint && *test_endpoint && test_pubkey && *test_pubkey) {
        updater.endpoints = {test_endpoint};
        updater.pubkey = test_pubkey;
        updater.allow_loopback_http = true;
    }
    auto backend = shell::make_updater_backend(std::move(updater));
    auto services = shell::gtk_plugin_services(GTK_WINDOW(window.gtk_window()), shell::RestartTarget{executable, argv},
                                               std::move(backend));
    // Only a window started for WebDriver listens to the test's answers.
    if (const char* answers = std::getenv("TRAWLEX_TEST_DIALOG_ANSWERS"); automation && answers && *answers) {
        // Has to come before services is moved into the handler below.
        shell::answer_dialogs_from_file(services, answers);
    }
    return shell::make_plugin_handler(std::move(services));
}

// Composited unless the GL renderer is software, or as TRAWLEX_GPU says.
bool draws_composited() {
    auto log = base::log::get("shell");
    const char* value = std::getenv(shell::kGpuVariable);
    std::optional<shell::GpuChoice> choice = shell::parse_gpu_choice(value);
    if (!choice) {
        log->warn("{}={} is not auto, on or off; taking auto", shell::kGpuVariable, value);
        choice = shell::GpuChoice::Auto;
    }
    std::optional<std::string> renderer;
    // Read only when the choice depends on it; for on and off the renderer stays empty and the log
    // says "not read".
    if (*choice == shell::GpuChoice::Auto) renderer = shell::read_gl_renderer(gdk_display_get_default());
    const bool composited = shell::draws_composited(*choice, renderer);
    log->info("the window draws {} (GL renderer: {}, {}={})", composited ? "composited" : "without compositing",
              renderer.value_or("not read"), shell::kGpuVariable, value ? value : "");
    return composited;
}

std::unique_ptr<shell::AppMenu> install_menu(shell::ShellWindow& window, const ShellConfig& config) {
    shell::AppMenuOptions options;
    options.product_name = config.product_name;
    options.version = config.version;
    // The page runs the update check when it hears this.
    options.on_check_updates = [&window] { window.emit_event("menu:check-updates", "null"); };
    // Leaves the main loop directly instead of closing the window first.
    options.on_quit = [] { gtk_main_quit(); };
    return shell::AppMenu::install(window, std::move(options));
}

}  // namespace

// setup.dispatch must be set, as it is dereferenced without a check. GTK must be initialised,
// because the drawing choice may ask for the default display.
std::unique_ptr<MainWindow> MainWindow::open(WindowSetup setup) {
    auto parts = std::make_unique<Parts>();
    parts->setup = std::move(setup);
    parts->config = shell_config(parts->setup.page);

    // A copy, so that the values of this run are added to it while config.window stays as
    // configured. They must all be in place before create, which takes the options over.
    shell::ShellWindowOptions options = parts->config.window;
    options.data_directory = parts->setup.data_directory;
    options.automation = parts->setup.automation;
    options.composited = draws_composited();
    parts->window = shell::ShellWindow::create(std::move(options));

    shell::ShellWindow& window = *parts->window;
    window.set_command_handler(command_handler(*parts->setup.dispatch));
    window.set_plugin_handler(plugin_handler(window, parts->config, parts->setup.argv, parts->setup.automation));
    // An empty std::function throws when called, so it is not handed on.
    if (parts->setup.on_closed) window.set_on_closed(parts->setup.on_closed);
    parts->menu = install_menu(window, parts->config);
    parts->buttons = shell::TitleButtons::install(window);
    // The raw pointer stays valid when parts moves into the MainWindow, since the menu itself
    // stays where it is on the heap.
    parts->buttons->set_on_menu_request(
        [menu = parts->menu.get()](GtkWidget* anchor, const GdkEvent* trigger) { menu->popup(anchor, trigger); });
    return std::unique_ptr<MainWindow>(new MainWindow(std::move(parts)));
}

MainWindow::MainWindow(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

// Defined here because deleting Parts needs its full definition, which the header does not have.
MainWindow::~MainWindow() = default;

}  // namespace trawlex::startup
