// Which file a file source's entry is read from, by its seq, as the source's path comes to name
// other files.

#include "entries/file_generations.hpp"

#include "entries/read_back.hpp"
#include "entries_test_util.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <vector>

namespace trawlex::entries {
namespace {

using Kind = FileGenerations::Origin::Kind;

OpenedFilePtr some_file(ino_t inode) {
    return std::make_shared<const OpenedFile>(base::UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC)), 1, inode);
}

// The kind of origin for each seq, or "path" when the entry is read by its source's path.
std::vector<std::string> kinds(const FileGenerations& gens, const base::Uuid& id, std::vector<std::uint64_t> seqs) {
    std::vector<std::string> out;
    for (auto seq : seqs) {
        const auto origin = gens.find(id, seq);
        if (!origin) {
            out.push_back("path");
            continue;
        }
        switch (origin->kind) {
            case Kind::current: out.push_back("current " + std::to_string(origin->file->inode)); break;
            case Kind::replaced: out.push_back("replaced " + std::to_string(origin->file->inode)); break;
            case Kind::closed: out.push_back("closed"); break;
        }
    }
    return out;
}

TEST(FileGenerations, EachSeqBelongsToTheFileItsSourceReadThen) {
    FileGenerations gens;
    const auto id = base::Uuid::random_v4();
    EXPECT_EQ(kinds(gens, id, {0}), (std::vector<std::string>{"path"}));

    // Files 1 to 8 begin at seqs 10, 20, ... 80; five replaced files stay open besides the last.
    for (ino_t file = 1; file <= 8; ++file) gens.begin(id, some_file(file), 10 * file);
    EXPECT_EQ(kinds(gens, id, {5, 10, 29, 30, 40, 59, 60, 70, 80, 99}),
              (std::vector<std::string>{"path", "closed", "closed", "replaced 3", "replaced 4", "replaced 5",
                                        "replaced 6", "replaced 7", "current 8", "current 8"}));
    EXPECT_EQ(kinds(gens, base::Uuid::random_v4(), {50}), (std::vector<std::string>{"path"}));

    // The task has ended: its files are closed, and the last one's entries are read by the path.
    gens.retire(id);
    EXPECT_EQ(kinds(gens, id, {10, 30, 79, 80, 99}),
              (std::vector<std::string>{"closed", "closed", "closed", "path", "path"}));
    gens.forget(id);
    EXPECT_EQ(kinds(gens, id, {10, 80}), (std::vector<std::string>{"path", "path"}));
}

// A file truncated in place: what it held before is closed, between files that are still open,
// and only open files count against those kept.
TEST(FileGenerations, ATruncationClosesTheEntriesReadBeforeIt) {
    FileGenerations gens;
    const auto id = base::Uuid::random_v4();
    gens.begin(id, some_file(1), 10);
    gens.truncated(id, 20);
    gens.begin(id, some_file(2), 30);
    gens.truncated(id, 40);
    gens.truncated(id, 50);
    // Nothing numbered since the last truncation: nothing more to close.
    gens.truncated(id, 50);
    EXPECT_EQ(kinds(gens, id, {5, 10, 19, 20, 29, 30, 45, 50, 99}),
              (std::vector<std::string>{"path", "closed", "closed", "replaced 1", "replaced 1", "closed", "closed",
                                        "current 2", "current 2"}));

    // Five more files: the oldest open one, file 1, is closed, and joins the closed ones around it.
    for (ino_t file = 3; file <= 7; ++file) gens.begin(id, some_file(file), 50 + 10 * file);
    EXPECT_EQ(kinds(gens, id, {10, 25, 35, 50, 80, 95, 110, 120}),
              (std::vector<std::string>{"closed", "closed", "closed", "replaced 2", "replaced 3", "replaced 4",
                                        "replaced 6", "current 7"}));
    const auto spans = gens.spans(id);
    ASSERT_EQ(spans.size(), 7u);
    EXPECT_EQ(spans[0].first_seq, 10u);
    EXPECT_EQ(spans[1].first_seq, 50u);
    // The current file is read through its descriptor too.
    ASSERT_TRUE(spans.back().origin);
    EXPECT_EQ(spans.back().origin->kind, Kind::current);
    EXPECT_EQ(spans.back().origin->file->inode, 7u);

    gens.retire(id);
    EXPECT_EQ(kinds(gens, id, {10, 50, 119, 120}), (std::vector<std::string>{"closed", "closed", "closed", "path"}));
    gens.forget(id);
}

// A replaced file still written gives runs of seqs between those of the current file; each seq
// belongs to the file whose run it falls in, and a file closed or truncated takes all its runs.
TEST(FileGenerations, ReplacedFilesStillReadInterleaveWithTheCurrentOne) {
    FileGenerations gens;
    const auto id = base::Uuid::random_v4();
    std::vector<OpenedFilePtr> files;
    for (ino_t inode = 1; inode <= 7; ++inode) files.push_back(some_file(inode));
    gens.begin(id, files[0], 10);
    gens.begin(id, files[1], 20);
    EXPECT_TRUE(gens.reading(id, files[0], 30));
    EXPECT_TRUE(gens.reading(id, files[1], 40));
    // Runs that got no seq leave nothing behind.
    EXPECT_TRUE(gens.reading(id, files[0], 50));
    EXPECT_TRUE(gens.reading(id, files[1], 50));
    EXPECT_TRUE(gens.reading(id, files[1], 55));
    EXPECT_EQ(kinds(gens, id, {15, 25, 35, 45, 60}),
              (std::vector<std::string>{"replaced 1", "current 2", "replaced 1", "current 2", "current 2"}));
    EXPECT_EQ(gens.spans(id).size(), 4u);
    EXPECT_FALSE(gens.reading(id, some_file(9), 60));

    // The current file truncated: every run of it is closed, the replaced one's stay.
    EXPECT_TRUE(gens.reading(id, files[0], 60));
    gens.truncated(id, 70);
    EXPECT_EQ(kinds(gens, id, {15, 25, 35, 45, 65, 70}),
              (std::vector<std::string>{"replaced 1", "closed", "replaced 1", "closed", "replaced 1", "current 2"}));

    // Five more files: file 1 is the oldest and goes with all its runs.
    for (std::size_t f = 2; f < files.size(); ++f) gens.begin(id, files[f], 80 + 10 * f);
    EXPECT_FALSE(gens.holds(id, files[0]));
    EXPECT_TRUE(gens.holds(id, files[1]));
    EXPECT_FALSE(gens.reading(id, files[0], 200));
    EXPECT_EQ(kinds(gens, id, {15, 35, 65, 75, 100, 140}),
              (std::vector<std::string>{"closed", "closed", "closed", "replaced 2", "replaced 3", "current 7"}));

    gens.retire(id);
    EXPECT_EQ(kinds(gens, id, {15, 70, 139, 140}), (std::vector<std::string>{"closed", "closed", "closed", "path"}));
    gens.forget(id);
}

TEST(FileGenerations, ASourceThatNeverChangedFilesIsForgottenWhenRetired) {
    FileGenerations gens;
    const auto id = base::Uuid::random_v4();
    gens.begin(id, some_file(1), 0);
    EXPECT_EQ(kinds(gens, id, {0}), (std::vector<std::string>{"current 1"}));
    gens.retire(id);
    EXPECT_EQ(kinds(gens, id, {0}), (std::vector<std::string>{"path"}));
}

// Read-back of an entry of a source's current file goes through the source's descriptor: moving
// the file away, putting another at the path or deleting it changes nothing.
TEST(FileGenerations, CurrentEntriesAreReadThroughTheSourcesOwnDescriptor) {
    entries_test::TempDir dir;
    const auto path = dir / "app.log";
    const auto format = entries_test::builtin("plaintext");
    entries_test::append_to_file(path, "old line\n");
    base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    ASSERT_EQ(::fstat(fd.get(), &st), 0);
    const auto id = base::Uuid::random_v4();
    file_generations().begin(id, std::make_shared<const OpenedFile>(std::move(fd), st.st_dev, st.st_ino), 7);

    const auto read = [&] {
        OpenFiles files;
        const std::string p = path.string();
        auto message = read_message_at_offsets(files, EntryFile{p, id, 7}, 0, 9, *format);
        return message ? *message : "error: " + message.error().message;
    };
    EXPECT_EQ(read(), "old line");
    std::filesystem::rename(path, dir / "app.log.1");
    EXPECT_EQ(read(), "old line");
    entries_test::append_to_file(path, "new text\n");
    EXPECT_EQ(read(), "old line");
    std::filesystem::remove(dir / "app.log.1");
    EXPECT_EQ(read(), "old line");

    // Truncated in place: the text is gone, and the read says so.
    file_generations().truncated(id, 8);
    EXPECT_EQ(read(), "error: text no longer in the file");
    {
        OpenFiles files;
        auto gone = read_message_at_offsets(files, EntryFile{path.string(), id, 7}, 0, 9, *format);
        ASSERT_FALSE(gone);
        EXPECT_TRUE(is_text_gone(gone.error()));
    }
    file_generations().forget(id);
}

}  // namespace
}  // namespace trawlex::entries
