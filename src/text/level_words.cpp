/*
 * Translates level words to LogLevel values and back, both directions reading the same table so
 * that they cannot disagree.
 */
#include "text/level_words.hpp"

#include "base/unicode.hpp"

#include <array>
#include <utility>

namespace trawlex::parser::json {

using types::LogLevel;

namespace {

// Words must be in lower case, since lookup compares them exactly with lower-cased text. The array
// size is written out and has to grow with each word added.
constexpr std::array<std::pair<std::string_view, LogLevel>, 17> kWords = {{
    {"trc", LogLevel::Trace}, {"trace", LogLevel::Trace}, {"verbose", LogLevel::Trace},
    {"dbg", LogLevel::Debug}, {"debug", LogLevel::Debug},
    {"inf", LogLevel::Info}, {"info", LogLevel::Info}, {"information", LogLevel::Info},
    {"wrn", LogLevel::Warn}, {"warn", LogLevel::Warn}, {"warning", LogLevel::Warn},
    {"err", LogLevel::Error}, {"error", LogLevel::Error},
    {"crit", LogLevel::Fatal}, {"fatal", LogLevel::Fatal}, {"panic", LogLevel::Fatal}, {"critical", LogLevel::Fatal},
}};

LogLevel lookup(std::string_view lower) {
    for (const auto& [word, level] : kWords) {
        if (word == lower) return level;
    }
    return LogLevel::Unknown;
}

}  // namespace

LogLevel parse_level_string(std::string_view text) {
    // The length of "information". A longer word added to the table needs this raised, or ASCII
    // text would be turned away before the lookup; the same check keeps the copy within buf.
    constexpr std::size_t kLongestWord = 11;
    // ASCII words lower-case in place; the longest word bounds what can match.
    char buf[kLongestWord];
    bool ascii = true;
    for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        if (text.size() > kLongestWord) return LogLevel::Unknown;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            buf[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c;
        }
        return lookup(std::string_view(buf, text.size()));
    }
    // Some non-ASCII letters lower-case to ASCII ones (KELVIN SIGN to "k"), so take the full path.
    return lookup(base::to_lower(text));
}

// Words come in table order, as views of string literals that stay valid for the whole run;
// Unknown has no words and gives an empty list.
std::vector<std::string_view> level_words_of(LogLevel level) {
    std::vector<std::string_view> out;
    for (const auto& [word, of] : kWords) {
        if (of == level) out.push_back(word);
    }
    return out;
}

}  // namespace trawlex::parser::json
