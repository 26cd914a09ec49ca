#pragma once
// The window of window mode: the shell window from the configuration, with the page's commands
// going to the dispatcher, the plugin operations, the menu and the title-bar buttons.

#include "startup/dispatch.hpp"
#include "startup/run.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace trawlex::startup {

struct WindowSetup {
    const DispatchContext* dispatch = nullptr;  // outlives the window
    bool automation = false;
    PageSource page = PageSource::CompiledIn;
    std::string data_directory;     // local storage; empty: nothing persists
    std::vector<std::string> argv;  // for the process plugin's restart
    std::function<void()> on_closed;
};

class MainWindow {
public:
    // Main thread, after gtk_init.
    static std::unique_ptr<MainWindow> open(WindowSetup setup);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    struct Parts;

private:
    explicit MainWindow(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> parts_;
};

}  // namespace trawlex::startup
