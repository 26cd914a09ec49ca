// The query tree reader and the matcher it compiles. Any input either reads as a tree that
// compiles, or fails with one of the reader's or the compiler's own texts. A compiled matcher
// then runs over a few lines of each kind of format, and must answer the same whether or not
// the stored signature lets it skip, and the same in each of its copies.

#include "bundled_formats.hpp"
#include "fuzz_check.hpp"
#include "search/compiled_matcher.hpp"
#include "search/match_input.hpp"
#include "search/query_reader.hpp"
#include "types/signature.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace trawlex;
using search::matcher::CompiledMatcher;
using search::matcher::MatchInput;

// Queries arrive in a request line or a page call; the socket refuses lines past 1 MiB.
constexpr std::size_t kMaxInput = std::size_t{1} << 20;

// How every failure begins: the JSON reader's syntax texts (nlohmann's, its tag removed, and
// our own), the record texts, and the compiler's two.
constexpr std::array<std::string_view, 10> kErrorStarts = {
    "parse error at line ",
    "number overflow parsing ",
    "trailing characters at line ",
    "recursion limit exceeded: nested deeper than ",
    "missing field `",
    "duplicate field `",
    "unknown variant `",
    "invalid type: ",
    "Invalid regex: ",
    "Field query error: ",
};

bool known_error(std::string_view message) {
    for (const auto start : kErrorStarts) {
        if (message.starts_with(start)) return true;
    }
    return false;
}

constexpr std::array<std::string_view, 6> kLines = {
    "{\"timestamp\":\"2024-03-15T10:22:31Z\",\"level\":\"error\",\"message\":\"disk full\",\"status\":503,\"user\":{\"id\":7}}\n",
    "time=2024-03-15T10:22:31Z level=warn msg=\"retry later\" attempt=3 latency=12.5ms\n",
    "Mar 15 10:22:31 web-1 sshd[2314]: Accepted publickey for deploy from 10.0.0.5\n",
    "plain words, nothing else\n",
    "\n",
    "",
};

struct FormatSet {
    std::vector<formats::loader::FormatPtr> formats;  // one of each kind, and null: none known
};

const FormatSet& format_set() {
    static const FormatSet set = [] {
        FormatSet s;
        for (auto kind : {formats::loader::FileType::json, formats::loader::FileType::logfmt,
                          formats::loader::FileType::text, formats::loader::FileType::plaintext}) {
            s.formats.push_back(fuzz::bundled_formats_of(kind).front());
        }
        s.formats.push_back(nullptr);
        return s;
    }();
    return set;
}

bool run(const CompiledMatcher& m, std::string_view line, std::uint64_t signature,
         const formats::loader::LoadedFormat* format) {
    std::string buffer;
    MatchInput input(line, signature, format, buffer);
    return m.matches(input);
}

void check_line(const CompiledMatcher& m, const CompiledMatcher& copy, const CompiledMatcher& own,
                std::string_view line) {
    const std::uint64_t signature = types::signature(line);
    for (const auto& format : format_set().formats) {
        const bool result = run(m, line, signature, format.get());
        fuzz::check(result == run(m, line, ~std::uint64_t{0}, format.get()),
                    "the stored signature only skips lines that cannot match", line);
        fuzz::check(result == run(copy, line, signature, format.get()), "a clone matches as the original", line);
        fuzz::check(result == run(own, line, signature, format.get()),
                    "a clone with its own expressions matches as the original", line);
    }
    fuzz::check(m.matches(line, signature) == m.matches(line, ~std::uint64_t{0}),
                "the signature only skips texts that cannot match", line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto tree = search::query::read_query(text);
    if (!tree) {
        fuzz::check(known_error(tree.error().message), "the reader fails with its own text", tree.error().message);
        return 0;
    }
    auto matcher = CompiledMatcher::compile(*tree);
    if (!matcher) {
        fuzz::check(known_error(matcher.error().message), "the compiler fails with its own text",
                    matcher.error().message);
        return 0;
    }
    const CompiledMatcher copy = matcher->clone();
    const CompiledMatcher own = matcher->clone_with_own_expressions();
    for (const auto line : kLines) check_line(*matcher, copy, own, line);
    // The query's own text holds the words it looks for.
    check_line(*matcher, copy, own, text);
    return 0;
}
