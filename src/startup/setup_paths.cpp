#include "startup/setup_paths.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace trawlex::startup {

namespace {

std::filesystem::path account_home() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] != '/')
        return {};
    return found->pw_dir;
}

// An XDG variable counts only when it holds an absolute path, as in Paths::from_environment.
void apply_xdg(std::filesystem::path& target, const char* variable) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') target = value;
}

// Creates every missing directory of `dir` with mode 0700; existing ones are left as they are.
bool make_private_dirs(const std::filesystem::path& dir) {
    std::filesystem::path built;
    for (const auto& part : dir) {
        built /= part;
        if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

}  // namespace

base::Result<sources::Paths> resolve_paths() {
    auto paths = sources::Paths::from_environment();
    if (paths) return paths;
    auto home = account_home();
    if (home.empty()) return base::make_error("cannot determine the home directory");
    auto fallback = sources::Paths::under_home(home);
    apply_xdg(fallback.data_home, "XDG_DATA_HOME");
    apply_xdg(fallback.config_home, "XDG_CONFIG_HOME");
    return fallback;
}

std::filesystem::path webview_data_dir(const sources::Paths& paths) {
    auto dir = paths.data_home / "trawlex" / "webview";
    // Without it the view still runs; its local storage just does not persist.
    if (!make_private_dirs(dir)) return {};
    return dir;
}

}  // namespace trawlex::startup
