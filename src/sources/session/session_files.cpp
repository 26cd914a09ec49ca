#include "sources/session/session_files.hpp"

#include "base/log.hpp"
#include "base/os_error.hpp"
#include "sources/session/session_directory.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

namespace trawlex::sources::session {

namespace {

// A sweep that locked the file first deletes it before we get our lock; the file we then hold
// is gone, and a new one is made.
constexpr int kCreateAttempts = 3;

base::Error cannot_open(const std::filesystem::path& path, int error_number) {
    return base::make_error(fmt::format("cannot open session file {}: {}", path.string(), base::os_error_text(error_number)));
}

}  // namespace

base::Result<SessionFiles::Held> SessionFiles::create(const Paths& paths, const base::Uuid& source_id) {
    const std::filesystem::path dir = session_dir(paths);
    if (auto made = create_private_directories(dir); !made) return made.take_error();
    std::filesystem::path path = dir / session_file_name(source_id);
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd) return cannot_open(path, errno);
        while (::flock(fd.get(), LOCK_SH) != 0) {
            if (errno != EINTR) return base::make_error(base::os_error_text(errno));
        }
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) return base::make_error(base::os_error_text(errno));
        if (st.st_nlink > 0) return Held{std::move(path), std::move(fd), std::make_shared<std::mutex>()};
    }
    return base::make_error(base::os_error_text(ENOENT));
}

base::Result<std::unique_ptr<SessionWriter>> SessionFiles::open_writer(const Paths& paths,
                                                                      const base::Uuid& source_id,
                                                                      WriteCall write_call) {
    // Held while the file is made and opened, so a removal comes wholly before or after.
    std::lock_guard guard(mutex_);
    if (discarded_.contains(source_id)) return base::make_error("the source was removed");
    auto held = held_.find(source_id);
    if (held == held_.end()) {
        auto created = create(paths, source_id);
        if (!created) return created.take_error();
        held = held_.emplace(source_id, std::move(created).value()).first;
    }
    return SessionWriter::open(held->second.path, held->second.append_lock, std::move(write_call));
}

void SessionFiles::discard(const base::Uuid& source_id) {
    std::lock_guard guard(mutex_);
    discarded_.insert(source_id);
    auto held = held_.extract(source_id);
    if (held.empty()) return;
    if (::unlink(held.mapped().path.c_str()) != 0 && errno != ENOENT) {
        const int err = errno;
        base::log::get("sources")->warn("cannot delete session file {}: {}", held.mapped().path.string(),
                                        base::os_error_text(err));
    }
    // The name is gone now; the blocks of a file of gigabytes are freed by its last close, which
    // takes the file system a while, so the lock's descriptor is closed off the caller's thread.
    std::thread([gone = std::move(held)]() mutable { gone = {}; }).detach();
}

}  // namespace trawlex::sources::session
