// logfmt: key=value pairs separated by spaces or tabs; quoted values keep their escapes as written.

#include "parser/field_dedup.hpp"
#include "parser/field_extract.hpp"
#include "parser/line_parts.hpp"
#include "parser/logfmt_tokenizer.hpp"
#include "parser/scratch_limit.hpp"
#include "text/detector.hpp"

#include <string>

namespace trawlex::parser::logfmt {

using formats::loader::LoadedFormat;
using types::LogLevel;

void tokenize(std::string_view line, std::vector<Pair>& pairs) {
    pairs.clear();
    std::size_t pos = 0;
    detector::LogfmtToken token;
    while (detector::next_logfmt_token(line, pos, token)) {
        if (token.is_pair) pairs.emplace_back(token.key, token.value);
    }
}

namespace {

// The words of a line that are not pairs, one space between them; empty when it has none.
std::string_view bare_words(std::string_view line) {
    thread_local std::string joined;
    release_if_large(joined);
    joined.clear();
    std::size_t pos = 0;
    detector::LogfmtToken token;
    while (detector::next_logfmt_token(line, pos, token)) {
        if (token.is_pair) continue;
        if (!joined.empty()) joined.push_back(' ');
        joined.append(token.word);
    }
    return joined;
}

}  // namespace

bool parse_logfmt_parts(std::string_view line, const LoadedFormat& f, Detail detail, LineParts& out, FieldSink* sink,
                        std::optional<types::Timestamp> reference) {
    thread_local std::vector<Pair> pairs;
    thread_local FieldDedup dedup;
    release_if_large(pairs);  // what a huge line left behind
    tokenize(line, pairs);
    dedup.reset(pairs);
    const auto first_present = [&](const std::vector<std::string>& names) -> const std::string_view* {
        for (const auto& name : names) {
            const std::size_t i = dedup.last_index_of(pairs, name);
            if (i != FieldDedup::npos) return &pairs[i].second;
        }
        return nullptr;
    };

    if (const auto* ts = first_present(f.timestamp_fields)) {
        out.timestamp_raw = *ts;
        out.timestamp = f.parse_timestamp(*ts, reference);
    }
    if (const auto* level = first_present(f.level_fields)) {
        out.level = level->empty() ? LogLevel::Unknown : f.map_level(*level);
    }
    if (detail == Detail::time_level) return true;
    // A line without a body field shows its other words, so that text read as logfmt is not
    // left blank; a line of pairs alone has its fields for columns.
    if (const auto* body = first_present(f.body_fields)) {
        out.message = *body;
    } else {
        out.message = bare_words(line);
    }
    if (detail != Detail::full || sink == nullptr) return true;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const auto& [key, value] = pairs[i];
        if (dedup.is_last(pairs, i) && !field_extract::is_well_known_field(key, f)) sink->text_field(key, value);
    }
    return true;
}

}  // namespace trawlex::parser::logfmt
