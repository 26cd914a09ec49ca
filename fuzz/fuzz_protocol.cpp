// The command-line protocol reader: the input is one line, read as a request and as a response.
// What reads must write back to a line that reads as the same record, and the protocol's own
// syntax scan must agree with the JSON reader on which texts are well formed.

#include "base/json_reader.hpp"
#include "base/utf8.hpp"
#include "fuzz_check.hpp"
#include "ipc/protocol.hpp"
#include "base/json_syntax.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using namespace trawlex;

// The server refuses longer request lines.
constexpr std::size_t kMaxInput = std::size_t{1} << 20;

void check_line(const std::string& line, const char* what) {
    fuzz::check(!line.empty() && line.back() == '\n' && line.find('\n') == line.size() - 1, what, line);
    fuzz::check_valid_json(line, "a written line is valid JSON");
}

template <class Record, class Read, class WriteLine>
void round_trip(const Record& record, Read read, WriteLine write_line) {
    const std::string line = write_line(record);
    check_line(line, "a written record is one line ending in a line feed");
    auto again = read(line);
    fuzz::check(again.ok(), "a written record reads back", again.ok() ? line : again.error().message);
    fuzz::check(*again == record, "a written record reads back as itself", line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    const std::string_view line(reinterpret_cast<const char*>(data), size);

    if (auto request = ipc::read_request(line)) {
        round_trip(*request, ipc::read_request, ipc::request_line);
    } else {
        fuzz::check(!request.error().message.empty(), "a refused request says why");
    }
    if (auto response = ipc::read_response(line)) {
        round_trip(*response, ipc::read_response, ipc::response_line);
    } else {
        fuzz::check(!response.error().message.empty(), "a refused response says why");
    }

    // The scan leaves encoding to the reader, so only well-encoded texts are compared.
    const std::string_view trimmed = ipc::trim_line(line);
    // A number too large for a double is well formed but still refused, by the reader alone.
    if (base::is_valid_utf8(trimmed)) {
        const auto read = base::parse_json(trimmed, base::kMaxSyntaxDepth);
        const auto fault = base::json_syntax_error(trimmed);
        if (read) {
            fuzz::check(!fault, "the syntax scan accepts what the JSON reader reads", *fault);
        } else {
            fuzz::check(fault || read.error().message.starts_with("number overflow parsing "),
                        "the syntax scan names a fault in what the JSON reader refuses", read.error().message);
        }
    }
    return 0;
}
