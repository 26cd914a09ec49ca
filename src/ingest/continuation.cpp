#include "ingest/continuation.hpp"

#include "text/ansi.hpp"

#include <re2/re2.h>

#include <array>
#include <memory>

namespace trawlex::ingest {

namespace {

constexpr std::array<const char*, 6> kPatterns = {
    R"(^\s+at\s)", R"(^\s*\d+\s+\|)", R"(^\s*\|\s*\^+)", R"(^\s*(Plugin|File):\s)", R"(^\s*>\s*\d+\s+\|)",
    R"(^\s*\d+\s+\|\s*$)",
};

const std::array<std::unique_ptr<const RE2>, kPatterns.size()>& patterns() {
    static const auto compiled = [] {
        std::array<std::unique_ptr<const RE2>, kPatterns.size()> out;
        for (std::size_t i = 0; i < kPatterns.size(); ++i) out[i] = std::make_unique<const RE2>(kPatterns[i], RE2::Quiet);
        return out;
    }();
    return compiled;
}

// Every pattern begins with white space, or with optional white space and then a digit, "|",
// ">", "Plugin" or "File"; so a first byte outside these cannot match any of them. (\v is let
// through although RE2's \s excludes it: a wider pre-check only costs a search.)
bool may_match(std::string_view text) {
    if (text.empty()) return false;
    const char c = text.front();
    return c == ' ' || (c >= '\t' && c <= '\r') || (c >= '0' && c <= '9') || c == '|' || c == '>' || c == 'P' ||
           c == 'F';
}

}  // namespace

bool looks_like_continuation(std::string_view message, std::string& scratch) {
    const std::string_view text = parser::strip_ansi(message, scratch);
    if (!may_match(text)) return false;
    const re2::StringPiece piece(text.data(), text.size());
    for (const auto& re : patterns()) {
        if (RE2::PartialMatch(piece, *re)) return true;
    }
    return false;
}

}  // namespace trawlex::ingest
