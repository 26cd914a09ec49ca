// formats::registry: assembling, user formats, the process-wide cell and the built-in fallback.
// Every TEST runs in its own process (see trawlex_test), so the process-wide registry starts
// empty in each.

#include "base/os_error.hpp"
#include "format_test_util.hpp"
#include "formats/registry.hpp"

#include "support/eventually.hpp"

#include <gmock/gmock.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace trawlex::formats_test {
namespace {

namespace registry = formats::registry;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

const std::vector<std::string> kBuiltinNames = {"ecs",           "pino",         "docker",          "json_generic",
                                                "syslog",        "docker_compose", "logfmt",        "nginx_error_log",
                                                "access_log",    "apache_error_log", "java_log",    "env_logger",
                                                "plaintext"};

std::string user_dir(std::string_view name) { return data_path("user/" + std::string(name)); }

// The error text that parse_format_file gives for a file's text.
std::string parse_error_of(const std::filesystem::path& path) {
    auto result = formats::loader::parse_format_file(read_file(path));
    EXPECT_FALSE(result.ok()) << path;
    return result.ok() ? std::string() : result.error().message;
}

void expect_builtin_registry(const registry::FormatRegistry& reg) {
    EXPECT_THAT(names_of(reg.formats), ElementsAreArray(kBuiltinNames));
    ASSERT_NE(reg.fallback, nullptr);
    ASSERT_FALSE(reg.formats.empty());
    EXPECT_EQ(reg.fallback, reg.formats.back());
    EXPECT_EQ(reg.fallback->file_type, FileType::plaintext);
    EXPECT_EQ(reg.fallback->title, "Plain Text");
    // The compiled-in definition, not the one built in code: it has the default timestamp fields.
    EXPECT_THAT(reg.fallback->timestamp_fields, ElementsAre("timestamp", "time", "ts", "@timestamp"));
    EXPECT_EQ(reg.formats[3]->title, "Generic JSON / NDJSON");
}

// ---- assemble --------------------------------------------------------------------------------

TEST(RegistryAssemble, BundledFormatsWithPlaintextLast) {
    expect_builtin_registry(registry::assemble(registry::load_bundled()));
}

TEST(RegistryAssemble, EmptyListGetsTheBuiltInFallback) {
    auto reg = registry::assemble({});
    ASSERT_EQ(reg.formats.size(), 1u);
    ASSERT_NE(reg.fallback, nullptr);
    EXPECT_EQ(reg.formats[0], reg.fallback);
    EXPECT_EQ(reg.fallback->name, "plaintext");
    EXPECT_EQ(reg.fallback->file_type, FileType::plaintext);
    EXPECT_THAT(reg.fallback->timestamp_fields, ElementsAre("timestamp"));
}

TEST(RegistryAssemble, FirstOfEachNameWinsAndFirstPlaintextIsTheFallback) {
    auto formats = load_file(R"({
        "a": {"title": "a1"},
        "plaintext": {"title": "p1"},
        "b": {"title": "b1"}
    })");
    auto more = load_file(R"({
        "b": {"title": "b2"},
        "plaintext": {"title": "p2"},
        "a": {"title": "a2", "file-type": "json"},
        "c": {"title": "c1"}
    })");
    formats.insert(formats.end(), more.begin(), more.end());
    auto reg = registry::assemble(formats);
    ASSERT_THAT(names_of(reg.formats), ElementsAre("a", "b", "c", "plaintext"));
    EXPECT_EQ(reg.formats[0]->title, "a1");
    EXPECT_EQ(reg.formats[1]->title, "b1");
    EXPECT_EQ(reg.formats[2]->title, "c1");
    EXPECT_EQ(reg.fallback->title, "p1");
    EXPECT_EQ(reg.formats.back(), reg.fallback);
}

TEST(RegistryAssemble, NamesCompareCaseSensitively) {
    auto reg = registry::assemble(load_file(R"({"Fmt": {}, "fmt": {}, "FMT": {}})"));
    EXPECT_THAT(names_of(reg.formats), ElementsAre("Fmt", "fmt", "FMT", "plaintext"));
}

TEST(RegistryAssemble, PlaintextKeyOfAnotherKindIsAnOrdinaryFormat) {
    auto list = load_file(R"({"plaintext": {"file-type": "json", "title": "json under plaintext"}})");
    for (auto& f : registry::load_bundled()) list.push_back(f);
    auto reg = registry::assemble(list);
    // The json one keeps its place and name; the compiled-in plain-text kind is still the fallback.
    ASSERT_EQ(reg.formats.size(), 14u);
    EXPECT_EQ(reg.formats[0]->title, "json under plaintext");
    EXPECT_EQ(reg.formats[0]->file_type, FileType::json);
    EXPECT_EQ(reg.fallback->title, "Plain Text");
    EXPECT_EQ(reg.fallback->file_type, FileType::plaintext);
}

// ---- fallback_plaintext ----------------------------------------------------------------------

TEST(RegistryFallback, FieldsOfTheFallbackBuiltInCode) {
    auto f = registry::fallback_plaintext();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->name, "plaintext");
    EXPECT_EQ(f->title, "Plain Text");
    EXPECT_EQ(f->file_type, FileType::plaintext);
    ASSERT_EQ(f->patterns.size(), 1u);
    EXPECT_EQ(f->patterns[0].name, "default");
    EXPECT_EQ(f->patterns[0].regex->pattern(), "(?P<body>.*)");
    EXPECT_TRUE(f->patterns[0].regex->ok());
    EXPECT_THAT(f->timestamp_fields, ElementsAre("timestamp"));
    EXPECT_THAT(f->timestamp_formats, ElementsAre("%+"));
    EXPECT_THAT(f->level_fields, ElementsAre("level"));
    EXPECT_THAT(f->body_fields, ElementsAre("body"));
    EXPECT_THAT(f->level_patterns, IsEmpty());
    EXPECT_THAT(f->display_fields, IsEmpty());
    EXPECT_THAT(f->detect_fields, IsEmpty());
    EXPECT_EQ(f->file_pattern, nullptr);
    EXPECT_FALSE(f->multiline);
    EXPECT_FALSE(f->has_level);
    // A new value each time.
    EXPECT_NE(registry::fallback_plaintext().get(), f.get());
}

// ---- load_user_formats -----------------------------------------------------------------------

TEST(RegistryUserFormats, MissingEmptyOrNonDirectoryGivesNothingSilently) {
    testing::LogCapture capture;
    TempDir empty;
    EXPECT_THAT(registry::load_user_formats(empty.path()), IsEmpty());
    EXPECT_THAT(registry::load_user_formats(empty / "does-not-exist"), IsEmpty());
    write_file(empty / "plain-file", "{}");
    EXPECT_THAT(registry::load_user_formats(empty / "plain-file"), IsEmpty());
    EXPECT_THAT(capture.texts(), IsEmpty());
}

TEST(RegistryUserFormats, UnreadableDirectoryGivesNothingSilently) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
    TempDir dir;
    const auto locked = dir / "locked";
    std::filesystem::create_directory(locked);
    write_file(locked / "a.json", R"({"a": {}})");
    ::chmod(locked.c_str(), 0);
    testing::LogCapture capture;
    EXPECT_THAT(registry::load_user_formats(locked), IsEmpty());
    EXPECT_THAT(capture.texts(), IsEmpty());
    ::chmod(locked.c_str(), 0700);
}

TEST(RegistryUserFormats, FormatsOfAFileInFileOrder) {
    testing::LogCapture capture;
    auto formats = registry::load_user_formats(user_dir("multi"));
    EXPECT_THAT(names_of(formats), ElementsAre("zeta_app", "alpha_app", "mid_app"));
    const auto log = formats_log(capture);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].starts_with("skipping format 'broken_app': ")) << log[0];
}

TEST(RegistryUserFormats, OnlyLowerCaseJsonExtensionIsRead) {
    testing::LogCapture capture;
    EXPECT_THAT(registry::load_user_formats(user_dir("ignored")), IsEmpty());
    EXPECT_THAT(capture.texts(), IsEmpty());
}

TEST(RegistryUserFormats, FileThatIsNotAJsonObjectIsReportedAndOthersLoad) {
    testing::LogCapture capture;
    const std::filesystem::path dir = user_dir("mixed");
    auto formats = registry::load_user_formats(dir);
    EXPECT_THAT(names_of(formats), ElementsAre("mixed_first", "mixed_second"));
    std::vector<std::string> expected;
    for (std::string_view file : {"array.json", "garbage.json", "trailing_comma.json"}) {
        const auto path = dir / file;
        expected.push_back("failed to parse " + path.string() + ": " + parse_error_of(path));
    }
    EXPECT_THAT(formats_log(capture), UnorderedElementsAreArray(expected));
    for (const auto& e : capture.events()) EXPECT_EQ(e.level, spdlog::level::warn) << e.text;
}

TEST(RegistryUserFormats, UnreadableEntriesAreReportedAndOthersLoad) {
    TempDir dir;
    std::filesystem::create_directory(dir / "a.json");
    std::filesystem::create_symlink(dir / "nowhere", dir / "link.json");
    write_file(dir / "good.json", R"({"good": {}})");
    testing::LogCapture capture;
    auto formats = registry::load_user_formats(dir.path());
    EXPECT_THAT(names_of(formats), ElementsAre("good"));
    EXPECT_THAT(formats_log(capture),
                UnorderedElementsAre(
                    "failed to read " + (dir / "a.json").string() + ": " + base::os_error_text(EISDIR),
                    "failed to read " + (dir / "link.json").string() + ": " + base::os_error_text(ENOENT)));
    for (const auto& e : capture.events()) EXPECT_EQ(e.level, spdlog::level::warn) << e.text;
}

// Runs the loader on a thread of its own, so that a loader blocked in an entry fails the test
// instead of hanging it; none when it has not returned by the deadline.
std::optional<std::vector<FormatPtr>> load_user_formats_in_time(const std::filesystem::path& dir) {
    auto done = std::make_shared<std::promise<std::vector<FormatPtr>>>();
    auto loaded = done->get_future();
    std::thread([dir, done] { done->set_value(registry::load_user_formats(dir)); }).detach();
    if (loaded.wait_until(testing::deadline()) != std::future_status::ready) return std::nullopt;
    return loaded.get();
}

// Entries that would block start-up in open() or be read for ever are skipped by their kind.
struct NotRegularEntry {
    const char* name;
    bool (*make)(const std::filesystem::path& path);
};

class RegistryUserFormatsNotRegular : public ::testing::TestWithParam<NotRegularEntry> {};

TEST_P(RegistryUserFormatsNotRegular, IsReportedAndOthersLoad) {
    TempDir dir;
    const auto entry = dir / "entry.json";
    ASSERT_TRUE(GetParam().make(entry));
    write_file(dir / "good.json", R"({"good": {}})");
    testing::LogCapture capture;
    auto formats = load_user_formats_in_time(dir.path());
    if (!formats) {
        // Let a loader blocked in the FIFO's open() go before failing.
        const int writer = ::open(entry.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
        FAIL() << "the loader did not return";
    }
    EXPECT_THAT(names_of(*formats), ElementsAre("good"));
    EXPECT_THAT(formats_log(capture), ElementsAre("failed to read " + entry.string() + ": not a regular file"));
    for (const auto& e : capture.events()) EXPECT_EQ(e.level, spdlog::level::warn) << e.text;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RegistryUserFormatsNotRegular,
    ::testing::Values(
        NotRegularEntry{"fifo", [](const std::filesystem::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; }},
        NotRegularEntry{"link_to_dev_zero",
                        [](const std::filesystem::path& p) { return ::symlink("/dev/zero", p.c_str()) == 0; }}),
    [](const auto& info) { return std::string(info.param.name); });

// A definition file of exactly `size` bytes that defines the format "big".
std::string definition_of_size(std::size_t size) {
    const std::string head = R"({"big": {"description": ")", tail = R"("}})";
    return head + std::string(size - head.size() - tail.size(), 'a') + tail;
}

TEST(RegistryUserFormats, FileOverSixteenMebibytesIsReportedAndOthersLoad) {
    constexpr std::size_t kLimit = std::size_t{16} << 20;
    TempDir dir;
    write_file(dir / "at_limit.json", definition_of_size(kLimit));
    write_file(dir / "over_limit.json", definition_of_size(kLimit + 1));
    testing::LogCapture capture;
    auto formats = registry::load_user_formats(dir.path());
    EXPECT_THAT(names_of(formats), ElementsAre("big"));
    EXPECT_THAT(formats_log(capture),
                ElementsAre("failed to read " + (dir / "over_limit.json").string() + ": larger than 16 MiB"));
}

TEST(RegistryUserFormats, FileWithoutReadPermissionIsReportedAsUnreadable) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
    TempDir dir;
    write_file(dir / "secret.json", R"({"secret": {}})");
    ::chmod((dir / "secret.json").c_str(), 0);
    write_file(dir / "good.json", R"({"good": {}})");
    testing::LogCapture capture;
    auto formats = registry::load_user_formats(dir.path());
    EXPECT_THAT(names_of(formats), ElementsAre("good"));
    EXPECT_THAT(formats_log(capture),
                ElementsAre("failed to read " + (dir / "secret.json").string() + ": " + base::os_error_text(EACCES)));
}

TEST(RegistryUserFormats, InvalidUtf8IsReportedAsUnreadable) {
    TempDir dir;
    write_file(dir / "latin1.json", "{\"caf\xE9\": {\"title\": \"caf\xE9\"}}");
    write_file(dir / "good.json", R"({"good": {}})");
    testing::LogCapture capture;
    auto formats = registry::load_user_formats(dir.path());
    EXPECT_THAT(names_of(formats), ElementsAre("good"));
    const auto log = formats_log(capture);
    ASSERT_EQ(log.size(), 1u);
    const std::string prefix = "failed to read " + (dir / "latin1.json").string() + ": ";
    EXPECT_TRUE(log[0].starts_with(prefix)) << log[0];
    EXPECT_GT(log[0].size(), prefix.size()) << log[0];
}

TEST(RegistryUserFormats, ValidUtf8BeyondAsciiIsRead) {
    TempDir dir;
    write_file(dir / "utf8.json", "{\"caf\xC3\xA9\": {\"title\": \"Caf\xC3\xA9 \xE2\x80\x94 logs\"}}");
    testing::LogCapture capture;
    auto formats = registry::load_user_formats(dir.path());
    ASSERT_THAT(names_of(formats), ElementsAre("caf\xC3\xA9"));
    EXPECT_EQ(formats[0]->title, "Caf\xC3\xA9 \xE2\x80\x94 logs");
    EXPECT_THAT(capture.texts(), IsEmpty());
}

TEST(RegistryUserFormats, EmptyFileIsReportedAsNotParsed) {
    TempDir dir;
    write_file(dir / "empty.json", "");
    testing::LogCapture capture;
    EXPECT_THAT(registry::load_user_formats(dir.path()), IsEmpty());
    const auto path = dir / "empty.json";
    EXPECT_THAT(formats_log(capture), ElementsAre("failed to parse " + path.string() + ": " + parse_error_of(path)));
}

// ---- the process-wide registry ---------------------------------------------------------------

// init with no directory, an empty one or a missing one: the compiled-in formats, no message.
enum class NoUserDir { none, empty, missing };

class RegistryInitWithoutUserFormats : public ::testing::TestWithParam<NoUserDir> {};

TEST_P(RegistryInitWithoutUserFormats, GivesTheCompiledInFormats) {
    TempDir dir;
    std::optional<std::filesystem::path> formats_dir;
    if (GetParam() == NoUserDir::empty) formats_dir = dir.path();
    if (GetParam() == NoUserDir::missing) formats_dir = dir / "formats";
    testing::LogCapture capture;
    registry::init(formats_dir);
    expect_builtin_registry(registry::get());
    EXPECT_THAT(capture.texts(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Dirs, RegistryInitWithoutUserFormats,
                         ::testing::Values(NoUserDir::none, NoUserDir::empty, NoUserDir::missing),
                         [](const ::testing::TestParamInfo<NoUserDir>& info) -> std::string {
                             switch (info.param) {
                                 case NoUserDir::none: return "NoDirectory";
                                 case NoUserDir::empty: return "EmptyDirectory";
                                 case NoUserDir::missing: return "MissingDirectory";
                             }
                             return "Unknown";
                         });

TEST(RegistryProcess, GetWithoutInitGivesTheCompiledInFormats) {
    testing::LogCapture capture;
    const auto& reg = registry::get();
    expect_builtin_registry(reg);
    EXPECT_EQ(&registry::get(), &reg);
    EXPECT_THAT(capture.texts(), IsEmpty());
}

TEST(RegistryProcess, UserJsonGenericReplacesTheCompiledInOne) {
    registry::init(user_dir("json_generic"));
    const auto& reg = registry::get();
    ASSERT_EQ(reg.formats.size(), 13u);
    EXPECT_EQ(reg.formats[0]->name, "json_generic");
    EXPECT_EQ(reg.formats[0]->title, "My JSON");
    EXPECT_THAT(reg.formats[0]->level_fields, ElementsAre("sev"));
    EXPECT_EQ(std::count_if(reg.formats.begin(), reg.formats.end(),
                            [](const FormatPtr& f) { return f->name == "json_generic"; }),
              1);
    EXPECT_THAT(names_of(reg.formats),
                ElementsAre("json_generic", "ecs", "pino", "docker", "syslog", "docker_compose", "logfmt",
                            "nginx_error_log", "access_log", "apache_error_log", "java_log", "env_logger", "plaintext"));
    // Tried before all compiled-in formats: it takes ECS lines too.
    const std::vector<std::string_view> lines = {R"({"ecs.version":"1.6.0","message":"m"})"};
    EXPECT_EQ(reg.detect(lines, std::nullopt), reg.formats[0]);
}

TEST(RegistryProcess, UserPlaintextBecomesTheFallback) {
    registry::init(user_dir("plaintext"));
    const auto& reg = registry::get();
    ASSERT_EQ(reg.formats.size(), 13u);
    EXPECT_EQ(reg.fallback->title, "My Plain Text");
    EXPECT_EQ(reg.fallback->file_type, FileType::plaintext);
    EXPECT_THAT(pattern_names(*reg.fallback), ElementsAre("everything"));
    EXPECT_EQ(reg.formats.back(), reg.fallback);
    EXPECT_EQ(std::count_if(reg.formats.begin(), reg.formats.end(),
                            [](const FormatPtr& f) { return f->name == "plaintext"; }),
              1);
    EXPECT_THAT(names_of(reg.formats), ElementsAreArray(kBuiltinNames));
    EXPECT_EQ(reg.detect({}, std::nullopt), reg.fallback);
}

TEST(RegistryProcess, UserFormatsComeBeforeTheCompiledInOnes) {
    registry::init(user_dir("multi"));
    const auto& reg = registry::get();
    ASSERT_EQ(reg.formats.size(), 16u);
    EXPECT_THAT(names_of(reg.formats),
                ElementsAre("zeta_app", "alpha_app", "mid_app", "ecs", "pino", "docker", "json_generic", "syslog",
                            "docker_compose", "logfmt", "nginx_error_log", "access_log", "apache_error_log", "java_log",
                            "env_logger", "plaintext"));
    // The user's logfmt definition comes first, so it takes logfmt lines.
    const std::vector<std::string_view> lines = {"a=1 b=2"};
    EXPECT_EQ(reg.detect(lines, std::nullopt)->name, "mid_app");
}

TEST(RegistryProcess, UpperCaseExtensionIsIgnored) {
    testing::LogCapture capture;
    registry::init(user_dir("ignored"));
    expect_builtin_registry(registry::get());
    EXPECT_THAT(capture.texts(), IsEmpty());
}

TEST(RegistryProcess, BrokenUserFilesAreReportedAndTheRestLoads) {
    testing::LogCapture capture;
    const std::filesystem::path dir = user_dir("mixed");
    registry::init(dir);
    const auto& reg = registry::get();
    ASSERT_EQ(reg.formats.size(), 15u);
    EXPECT_THAT(names_of(reg.formats), ::testing::Contains("mixed_first"));
    EXPECT_THAT(names_of(reg.formats), ::testing::Contains("mixed_second"));
    EXPECT_EQ(reg.formats[0]->name, "mixed_first");
    EXPECT_EQ(reg.formats[1]->name, "mixed_second");
    std::vector<std::string> expected;
    for (std::string_view file : {"array.json", "garbage.json", "trailing_comma.json"}) {
        expected.push_back("failed to parse " + (dir / file).string() + ": " + parse_error_of(dir / file));
    }
    EXPECT_THAT(formats_log(capture), UnorderedElementsAreArray(expected));
}

TEST(RegistryProcess, UnreadableUserFilesAreReportedAndTheRestLoads) {
    TempDir dir;
    std::filesystem::create_directory(dir / "a.json");
    write_file(dir / "bad-utf8.json", "{\"x\": {\"title\": \"\xFF\"}}");
    write_file(dir / "good.json", R"({"good_fmt": {"file-type": "json", "detect-fields": ["good"]}})");
    testing::LogCapture capture;
    registry::init(dir.path());
    const auto& reg = registry::get();
    EXPECT_EQ(reg.formats.size(), 14u);
    EXPECT_EQ(reg.formats[0]->name, "good_fmt");
    const auto log = formats_log(capture);
    ASSERT_EQ(log.size(), 2u);
    const std::string dir_prefix = "failed to read " + (dir / "a.json").string() + ": ";
    const std::string utf8_prefix = "failed to read " + (dir / "bad-utf8.json").string() + ": ";
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [&](const std::string& t) { return t.starts_with(dir_prefix); }),
              1);
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [&](const std::string& t) { return t.starts_with(utf8_prefix); }),
              1);
}

TEST(RegistryProcess, ReadBeforeInitFixesTheCompiledInFormats) {
    const auto& before = registry::get();
    expect_builtin_registry(before);

    // A later init still reads and reports the user's files...
    TempDir dir;
    for (const auto& entry : std::filesystem::directory_iterator(user_dir("json_generic"))) {
        std::filesystem::copy_file(entry.path(), dir.path() / entry.path().filename());
    }
    write_file(dir / "broken.json", "[1, 2, 3]");
    write_file(dir / "extra.json", R"({"extra_fmt": {"title": 5}})");
    testing::LogCapture capture;
    registry::init(dir.path());
    EXPECT_THAT(formats_log(capture),
                UnorderedElementsAre("failed to parse " + (dir / "broken.json").string() + ": " +
                                         parse_error_of(dir / "broken.json"),
                                     ::testing::StartsWith("skipping format 'extra_fmt': ")));

    // ...but its formats are not used.
    const auto& after = registry::get();
    EXPECT_EQ(&after, &before);
    expect_builtin_registry(after);
    EXPECT_EQ(after.formats[3]->name, "json_generic");
    EXPECT_EQ(after.formats[3]->title, "Generic JSON / NDJSON");
}

TEST(RegistryProcess, SecondInitIsDropped) {
    registry::init(user_dir("json_generic"));
    const auto& first = registry::get();
    ASSERT_EQ(first.formats[0]->title, "My JSON");
    testing::LogCapture capture;
    registry::init(user_dir("mixed"));
    EXPECT_EQ(formats_log(capture).size(), 3u);  // the three broken files of "mixed"
    const auto& second = registry::get();
    EXPECT_EQ(&second, &first);
    EXPECT_EQ(second.formats[0]->title, "My JSON");
    EXPECT_THAT(names_of(second.formats), ::testing::Not(::testing::Contains("mixed_first")));
}

TEST(RegistryProcess, GetIsStableAndSharedBetweenThreads) {
    std::vector<const registry::FormatRegistry*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = &registry::get(); });
    }
    for (auto& t : threads) t.join();
    for (const auto* reg : seen) EXPECT_EQ(reg, seen[0]);
    expect_builtin_registry(*seen[0]);
}

}  // namespace
}  // namespace trawlex::formats_test
