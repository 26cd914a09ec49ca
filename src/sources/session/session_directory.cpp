/*
 * Gives session files their names, recognises those names again, and makes a chain of directories
 * from the top down. The functions keep no state, and the suffix constant ties the two name
 * functions together.
 */
#include "sources/session/session_directory.hpp"

#include "base/os_error.hpp"

#include <fmt/format.h>

#include <sys/stat.h>

#include <cerrno>

namespace trawlex::sources::session {

std::filesystem::path session_dir(const Paths& paths) { return paths.session_dir(); }

namespace {
constexpr std::string_view kSuffix = ".log";

// Names the directory that could not be made: the system's text alone does not say which.
base::Error cannot_create(const std::filesystem::path& dir, int error_number) {
    return base::make_error(fmt::format("cannot create directory {}: {}", dir.string(), base::os_error_text(error_number)));
}
}  // namespace

std::string session_file_name(const base::Uuid& source_id) { return source_id.to_string() + std::string(kSuffix); }

bool is_session_file_name(std::string_view name) {
    if (!name.ends_with(kSuffix)) return false;
    const std::string_view id_text = name.substr(0, name.size() - kSuffix.size());
    const auto id = base::Uuid::parse(id_text);
    // Printing the parsed id back refuses any other spelling that parse may accept, so each id has
    // exactly one file name.
    return id.ok() && id.value().to_string() == id_text;
}

base::Result<void> create_private_directories(const std::filesystem::path& dir) {
    std::filesystem::path prefix;
    // For "/a/b/" the prefixes tried are "/", "/a" and "/a/b".
    for (const auto& component : dir.lexically_normal()) {
        prefix /= component;
        if (component.empty()) continue;  // the empty last component of a trailing "/"
        // Creating first and examining only on EEXIST leaves no gap in which another process could
        // make the directory and cause a failure.
        if (::mkdir(prefix.c_str(), 0700) == 0) continue;
        const int err = errno;
        if (err != EEXIST) return cannot_create(prefix, err);
        struct stat st {};
        // stat follows symbolic links, so a link to a directory is accepted as a component.
        if (::stat(prefix.c_str(), &st) != 0) return cannot_create(prefix, errno);
        if (!S_ISDIR(st.st_mode)) return cannot_create(prefix, ENOTDIR);
    }
    return {};
}

}  // namespace trawlex::sources::session
