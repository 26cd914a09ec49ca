// The container log frame splitter. The first byte picks the framing, the second the longest
// line and how the rest is cut into reads; the lines must not depend on where the reads were
// cut, and each is a non-empty line (or piece of one) without its end.

#include "fuzz_check.hpp"
#include "sources/docker/docker_log_stream.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace trawlex;
using sources::docker::LogFraming;
using sources::docker::LogStreamDecoder;

// Bodies are read in blocks of this order; a longer input only slows the search for faults.
constexpr std::size_t kMaxInput = 256 * 1024;

struct Outcome {
    std::vector<std::string> lines;
    bool failed = false;
};

// Reads of sizes cycling through 1 .. `step`; all at once when `step` is 0.
Outcome decode(LogFraming framing, std::size_t max_line, std::string_view bytes, unsigned step) {
    Outcome out;
    LogStreamDecoder decoder(framing, max_line);
    const auto sink = [&out](const sources::docker::DockerLogLine& line) { out.lines.emplace_back(line.text); };
    std::size_t cut = 1;
    while (!bytes.empty()) {
        const std::size_t n = step == 0 ? bytes.size() : std::min(bytes.size(), cut);
        if (!decoder.feed(bytes.substr(0, n), sink)) {
            out.failed = true;
            return out;
        }
        bytes.remove_prefix(n);
        cut = cut % (step == 0 ? 1 : step) + 1;
    }
    decoder.finish(sink);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > kMaxInput) return 0;
    const LogFraming framing = (data[0] & 1) != 0 ? LogFraming::Raw : LogFraming::Multiplexed;
    const unsigned step = (data[1] & 0x0f) + 1u;
    // Short lines, so that long ones are cut into pieces, or the real limit.
    const std::size_t max_line = (data[1] >> 4) == 0 ? sources::kMaxStreamedLine : (data[1] >> 4) * 3u;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

    (void)sources::docker::framing_from_content_type(bytes);
    const Outcome whole = decode(framing, max_line, bytes, 0);
    for (const auto& line : whole.lines) {
        fuzz::check(!line.empty(), "no line is empty");
        fuzz::check(line.size() <= max_line, "no line is longer than the limit");
        fuzz::check(line.find('\n') == std::string::npos, "a line holds no line feed", line);
    }
    const Outcome cut = decode(framing, max_line, bytes, step);
    fuzz::check(whole.failed == cut.failed, "a stream fails wherever its reads were cut");
    fuzz::check(whole.lines == cut.lines, "the lines do not depend on where the reads were cut");
    return 0;
}
