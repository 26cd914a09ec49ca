#include "sources/paths.hpp"

#include "base/os_error.hpp"
#include "base/unique_fd.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace trawlex::sources {

namespace {
// An XDG variable counts only when it holds an absolute path.
std::filesystem::path xdg_or(const char* name, const std::filesystem::path& fallback) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return fallback;
    return value;
}
}  // namespace

base::Result<Paths> Paths::from_environment() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') return base::make_error("HOME environment variable not set");
    Paths p = under_home(home);
    p.data_home = xdg_or("XDG_DATA_HOME", p.data_home);
    p.config_home = xdg_or("XDG_CONFIG_HOME", p.config_home);
    return p;
}

Paths Paths::under_home(const std::filesystem::path& home) {
    return Paths{home, home / ".local" / "share", home / ".config"};
}

std::string_view last_normal_component(std::string_view path) {
    std::string_view last;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(pos, end - pos);
        if (!part.empty() && part != ".") last = part;
        pos = end + 1;
    }
    if (last == "..") return {};
    return last;
}

base::Result<void> ensure_private_dir(const std::filesystem::path& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return base::make_error(base::os_error_text(errno));
    const auto not_ours = [&dir] {
        return base::make_error(dir.string() + " is not a directory owned by the current user");
    };
    // Checked and tightened through one descriptor, so the directory made private is the one
    // that was checked. A symbolic link there (dotfile managers make them) is followed: the checks
    // apply to the directory it leads to, and one that leads nowhere is refused.
    base::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOTDIR || errno == ELOOP || errno == ENOENT) return not_ours();
        return base::make_error(base::os_error_text(errno));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return base::make_error(base::os_error_text(errno));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return not_ours();
    // One left open to others (made by hand, or by an older run) would let another user replace
    // the sockets kept in it.
    if ((st.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0) {
        return base::make_error(base::os_error_text(errno));
    }
    return {};
}

}  // namespace trawlex::sources
