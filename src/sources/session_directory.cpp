/*
 * Builds and recognises session file names made of a source id's text and a fixed suffix, so both
 * directions must keep the same form, and creates missing directories from the root down, one
 * component at a time.
 */
#include "sources/session_directory.hpp"

#include "base/os_error.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace trawlex::sources::session {

std::filesystem::path session_dir(const Paths& paths) { return paths.session_dir(); }

namespace {
constexpr std::string_view kSuffix = ".log";
}  // namespace

std::string session_file_name(const base::Uuid& source_id) { return source_id.to_string() + std::string(kSuffix); }

bool is_session_file_name(std::string_view name) {
    if (!name.ends_with(kSuffix)) return false;
    const std::string_view id_text = name.substr(0, name.size() - kSuffix.size());
    const auto id = base::Uuid::parse(id_text);
    // A spelling that parses but prints differently is refused, so a name passes just when
    // session_file_name could have produced it.
    return id.ok() && id.value().to_string() == id_text;
}

base::Result<void> create_private_directories(const std::filesystem::path& dir) {
    std::filesystem::path prefix;
    for (const auto& component : dir.lexically_normal()) {
        prefix /= component;
        if (component.empty()) continue;  // the empty last component of a trailing "/"
        if (::mkdir(prefix.c_str(), 0700) == 0) continue;
        const int err = errno;
        if (err != EEXIST) return base::make_error(base::os_error_text(err));
        struct stat st {};
        // stat follows symbolic links, so an existing link to a directory passes as a component.
        if (::stat(prefix.c_str(), &st) != 0) return base::make_error(base::os_error_text(errno));
        if (!S_ISDIR(st.st_mode)) return base::make_error(base::os_error_text(ENOTDIR));
    }
    return {};
}

}  // namespace trawlex::sources::session
