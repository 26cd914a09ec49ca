#pragma once
// The session file of one streamed source: every ingested line is appended to it, and the index
// points at the offsets where the lines start.

#include "base/result.hpp"
#include "base/uuid.hpp"
#include "ingest/session_writer.hpp"
#include "sources/paths.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace trawlex::sources::session {

// Owned by one source task; the file stays on disk when the writer closes it.
class SessionWriter final : public ingest::SessionWriter {
public:
    // Creates the session directory (0700) and opens "<source id>.log" for appending (created
    // 0600, never truncated); a restart under the same id appends after the earlier lines.
    static base::Result<std::unique_ptr<SessionWriter>> create(const Paths& paths, const base::Uuid& source_id);

    ~SessionWriter() override;
    SessionWriter(const SessionWriter&) = delete;
    SessionWriter& operator=(const SessionWriter&) = delete;

    // Appends the line and "\n" in one write; the offset is read back from the file, so lines
    // another writer appended meanwhile (an old task during a restart) cannot shift it.
    base::Result<std::uint64_t> write_line(std::string_view line) override;

    // Many lines in as few writes as the system allows (each one atomic under O_APPEND), each
    // line's offset worked out from where its write ended.
    base::Result<void> write_lines(std::span<const std::string_view> lines, std::vector<std::uint64_t>& offsets) override;

    // Records that end in their "\n", stored with as few writes as their buffer needs.
    base::Result<void> write_records(const ingest::LineBatch& records, std::vector<std::uint64_t>& offsets) override;

    const std::filesystem::path& path() const { return path_; }
    // Where this writer's last line ended, or the file's length when it was opened.
    std::uint64_t size() const { return size_; }

private:
    SessionWriter(std::filesystem::path path, int fd, std::uint64_t size)
        : path_(std::move(path)), fd_(fd), size_(size) {}

    std::filesystem::path path_;
    int fd_;
    std::uint64_t size_;
    std::vector<std::uint64_t> record_starts_;
};

}  // namespace trawlex::sources::session
