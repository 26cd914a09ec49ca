/*
 * Turns a setting's text and the GL renderer's name into one yes or no: whether the window
 * composites. On or Off settles it alone; only Auto looks at the renderer, whose name is
 * lower-cased and searched for known software renderers as whole words.
 */
#include "shell/drawing_choice.hpp"

#include <array>
#include <cctype>

namespace trawlex::shell {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // std::tolower is undefined for negative values other than EOF, which a plain char above 127
    // can become, hence the cast.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// `word` occurs in `text` with no letter or digit right before or after it ("SWR (LLVM", but not
// a product name that merely contains the letters).
bool has_word(std::string_view text, std::string_view word) {
    // The search resumes one character after a failed hit, so a later whole word still counts: in
    // "xswr swr" the hit at 1 fails on the x before it, and the one at 5 matches.
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        const std::size_t end = at + word.size();
        if ((at == 0 || !is_word_char(text[at - 1])) && (end == text.size() || !is_word_char(text[end]))) return true;
    }
    return false;
}

}  // namespace

std::optional<GpuChoice> parse_gpu_choice(const char* value) {
    if (value == nullptr || *value == '\0') return GpuChoice::Auto;
    const std::string text = lower(value);
    if (text == "auto") return GpuChoice::Auto;
    if (text == "on") return GpuChoice::On;
    if (text == "off") return GpuChoice::Off;
    return std::nullopt;
}

bool is_software_renderer(std::string_view gl_renderer) {
    const std::string text = lower(gl_renderer);
    // Entries must be lower case, because the text they are looked up in has been lower-cased.
    constexpr std::array<std::string_view, 7> kSoftware = {
        "llvmpipe", "softpipe", "swrast", "swr", "lavapipe", "software rasterizer", "basic render driver",
    };
    for (std::string_view word : kSoftware) {
        if (has_word(text, word)) return true;
    }
    return false;
}

bool draws_composited(GpuChoice choice, const std::optional<std::string>& gl_renderer) {
    switch (choice) {
        case GpuChoice::On: return true;
        case GpuChoice::Off: return false;
        case GpuChoice::Auto: break;
    }
    return !gl_renderer || !is_software_renderer(*gl_renderer);
}

}  // namespace trawlex::shell
