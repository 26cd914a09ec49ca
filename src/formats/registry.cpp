/*
 * Builds the process-wide list of formats once and hands out references to it. User formats come
 * before bundled ones, and assemble keeps the first format of each name, so a user definition
 * replaces a bundled one. The result sits behind one atomic pointer that is filled either by init
 * or, failing that, by the first get with bundled formats alone. So init has to run before any get
 * for the user directory to count; afterwards it changes nothing.
 */
#include "formats/registry.hpp"

#include "base/log.hpp"
#include "base/os_error.hpp"
#include "base/unique_fd.hpp"
#include "base/utf8.hpp"
#include "formats/builtin.hpp"
#include "formats/loader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <unordered_set>

namespace trawlex::formats::registry {

using loader::FileType;
using loader::FormatPtr;

namespace {

// Serialises filling only; once the pointer is set, get reads it without the lock.
std::mutex g_fill_mutex;
// Goes from null to its final value once. The release store pairs with the acquire loads, so a
// thread that sees the pointer also sees the finished registry behind it.
std::atomic<const FormatRegistry*> g_registry{nullptr};

// Stores `candidate` unless the cell is already filled; the registry lives until the process ends.
void fill_once(FormatRegistry candidate) {
    // A candidate that comes too late is simply discarded. Replacing the registry instead would
    // break references that get has already returned.
    std::lock_guard lock(g_fill_mutex);
    if (g_registry.load(std::memory_order_acquire) != nullptr) return;
    g_registry.store(new FormatRegistry(std::move(candidate)), std::memory_order_release);
}

// Definitions are small; anything bigger is not one, and reading it whole could exhaust memory.
constexpr std::size_t kMaxUserFormatBytes = std::size_t{16} << 20;

base::Result<std::string> read_text_file(const std::filesystem::path& path) {
    // A FIFO would block start-up in open() and a device would be read for ever, so only regular
    // files are opened (without blocking, in case the entry changed since it was examined).
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file is accepted.
    if (::stat(path.c_str(), &st) != 0) return base::make_error(base::os_error_text(errno));
    if (S_ISDIR(st.st_mode)) return base::make_error(base::os_error_text(EISDIR));
    if (!S_ISREG(st.st_mode)) return base::make_error("not a regular file");
    base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return base::make_error(base::os_error_text(errno));
    // Asks about the open descriptor, since the path may by now name another file than the one
    // stat examined.
    if (::fstat(fd.get(), &st) != 0) return base::make_error(base::os_error_text(errno));
    if (!S_ISREG(st.st_mode)) return base::make_error("not a regular file");
    const auto too_large = [] { return base::make_error("larger than 16 MiB"); };
    // The limit is inclusive: 16777216 bytes pass, one more is refused. The loop below checks
    // again after each chunk, so the text never exceeds the limit by more than one 64 KiB buffer.
    if (static_cast<std::uint64_t>(st.st_size) > kMaxUserFormatBytes) return too_large();
    std::string text;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return base::make_error(base::os_error_text(errno));
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        // The file may have grown since its size was taken.
        if (text.size() > kMaxUserFormatBytes) return too_large();
    }
    // Checked on the whole text, because a multi-byte character may straddle two reads.
    if (!base::is_valid_utf8(text)) return base::make_error("stream did not contain valid UTF-8");
    return text;
}

}  // namespace

std::vector<FormatPtr> load_bundled() {
    std::vector<FormatPtr> out;
    for (const auto& text : builtin::builtin_texts()) {
        auto formats = loader::parse_format_file(text.json);
        if (!formats) {
            base::log::get("formats")->error("failed to load bundled format: {}", formats.error().message);
            continue;
        }
        for (auto& f : *formats) out.push_back(std::move(f));
    }
    return out;
}

// A directory that cannot be opened gives an empty list without a log line. Subdirectories are not
// searched, and a file that fails to read or parse is logged and skipped. The order is that of the
// directory listing, which is unspecified.
std::vector<FormatPtr> load_user_formats(const std::filesystem::path& dir) {
    std::vector<FormatPtr> out;
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    if (ec) return out;
    auto log = base::log::get("formats");
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        // An entry that could not be listed is skipped; the listing goes on where it still can.
        if (ec) continue;
        const std::filesystem::path path = it->path();
        // The comparison is case-sensitive, so "web.JSON" is ignored. So is a file named just
        // ".json", which has no extension for std::filesystem.
        if (path.extension() != ".json") continue;
        auto text = read_text_file(path);
        if (!text) {
            log->warn("failed to read {}: {}", path.string(), text.error().message);
            continue;
        }
        auto formats = loader::parse_format_file(*text);
        if (!formats) {
            log->warn("failed to parse {}: {}", path.string(), formats.error().message);
            continue;
        }
        for (auto& f : *formats) out.push_back(std::move(f));
    }
    return out;
}

FormatPtr fallback_plaintext() {
    auto f = std::make_shared<loader::LoadedFormat>();
    f->name = "plaintext";
    f->title = "Plain Text";
    f->file_type = FileType::plaintext;
    // The field lists must be filled before assign_groups below, which takes the first name of
    // each. Here "body" matches the only group, so body_group becomes 1. With nothing in front of
    // that group there is no prefix to cut, and the full pattern is used.
    f->timestamp_fields = {"timestamp"};
    f->timestamp_formats = {"%+"};
    f->level_fields = {"level"};
    f->body_fields = {"body"};
    loader::CompiledPattern pattern;
    pattern.name = "default";
    pattern.regex = std::make_unique<const RE2>("(?P<body>.*)", loader::regex_options());
    loader::assign_groups(pattern, *f);
    f->patterns.push_back(std::move(pattern));
    return f;
}

FormatRegistry assemble(const std::vector<FormatPtr>& list) {
    FormatRegistry reg;
    // The views point into names owned by the formats in the list, which outlives this set.
    std::unordered_set<std::string_view> names;
    for (const auto& f : list) {
        // The first plaintext format becomes the fallback and later ones are dropped. User formats
        // web and plaintext followed by bundled web, app and plaintext give the user's web, the
        // bundled app, then the user's plaintext.
        if (f->file_type == FileType::plaintext) {
            if (!reg.fallback) reg.fallback = f;
            continue;
        }
        if (names.insert(f->name).second) reg.formats.push_back(f);
    }
    if (!reg.fallback) reg.fallback = fallback_plaintext();
    // The fallback goes last, after the more specific formats, and keeps the list from ever being
    // empty.
    reg.formats.push_back(reg.fallback);
    return reg;
}

void init(const std::optional<std::filesystem::path>& formats_dir) {
    std::vector<FormatPtr> list;
    if (formats_dir) list = load_user_formats(*formats_dir);
    // Appended after the user formats, since order decides which of two equal names assemble
    // keeps.
    for (auto& f : load_bundled()) list.push_back(std::move(f));
    fill_once(assemble(list));
}

const FormatRegistry& get() {
    if (const auto* reg = g_registry.load(std::memory_order_acquire)) return *reg;
    // Another thread may have filled the pointer while this one waited, hence the second test.
    // Loading happens with the lock held, so nothing it calls may come back to get or init:
    // std::mutex is not recursive.
    std::lock_guard lock(g_fill_mutex);
    if (g_registry.load(std::memory_order_acquire) == nullptr) {
        g_registry.store(new FormatRegistry(assemble(load_bundled())), std::memory_order_release);
    }
    return *g_registry.load(std::memory_order_acquire);
}

}  // namespace trawlex::formats::registry
