/*
 * Cuts colour and similar escape sequences out of text by copying the stretches between them,
 * touching the scratch string only if an ESC byte is present.
 */
#include "text/ansi.hpp"

namespace trawlex::parser {

namespace {

// Length of the escape sequence at text[i], or 0 when none starts there.
std::size_t sequence_at(std::string_view text, std::size_t i) {
    if (text[i] != '\x1b' || i + 1 >= text.size() || text[i + 1] != '[') return 0;
    std::size_t j = i + 2;
    while (j < text.size() && ((text[j] >= '0' && text[j] <= '9') || text[j] == ';')) ++j;
    // For ESC[31m at i, j stops on the "m" at i + 4 and the length is 5.
    if (j < text.size() && ((text[j] >= 'A' && text[j] <= 'Z') || (text[j] >= 'a' && text[j] <= 'z'))) return j + 1 - i;
    return 0;
}

}  // namespace

std::string_view strip_ansi(std::string_view text, std::string& scratch) {
    std::size_t i = text.find('\x1b');
    if (i == std::string_view::npos) return text;
    scratch.clear();
    std::size_t run = 0;
    while (i != std::string_view::npos) {
        if (const std::size_t n = sequence_at(text, i); n > 0) {
            scratch.append(text.substr(run, i - run));
            run = i + n;
            i = text.find('\x1b', run);
        } else {
            // An escape of another shape is only stepped over: `run` stays put, so it is copied
            // with the text around it.
            i = text.find('\x1b', i + 1);
        }
    }
    scratch.append(text.substr(run));
    return scratch;
}

std::string strip_ansi(std::string_view text) {
    std::string scratch;
    return std::string(strip_ansi(text, scratch));
}

}  // namespace trawlex::parser
