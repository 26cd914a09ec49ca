// Lines of the compiled-in plaintext formats.

#include "line_target.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto formats = trawlex::fuzz::bundled_formats_of(trawlex::formats::loader::FileType::plaintext);
    trawlex::fuzz::fuzz_line(formats, data, size);
    return 0;
}
