// logfmt: key=value pairs separated by spaces; quoted values keep their escapes as written.

#include "parser/field_dedup.hpp"
#include "parser/field_extract.hpp"
#include "parser/line_parts.hpp"
#include "parser/logfmt_tokenizer.hpp"
#include "parser/scratch_limit.hpp"

namespace trawlex::parser::logfmt {

using formats::loader::LoadedFormat;
using types::LogLevel;

void tokenize(std::string_view line, std::vector<Pair>& pairs) {
    pairs.clear();
    std::size_t p = 0;
    const std::size_t n = line.size();
    while (p < n) {
        while (p < n && line[p] == ' ') ++p;
        if (p >= n) break;
        std::size_t eq = p;
        while (eq < n && line[eq] != ' ' && line[eq] != '=') ++eq;
        if (eq >= n || line[eq] == ' ') {
            p = eq;  // a bare word
            continue;
        }
        const std::string_view key = line.substr(p, eq - p);
        if (eq + 1 >= n) {
            pairs.emplace_back(key, std::string_view());
            break;
        }
        if (line[eq + 1] == '"') {
            const std::size_t start = eq + 2;
            std::size_t q = start;
            while (q < n && line[q] != '"') q += line[q] == '\\' ? 2 : 1;
            if (q >= n) {
                pairs.emplace_back(key, line.substr(std::min(start, n)));
                break;
            }
            pairs.emplace_back(key, line.substr(start, q - start));
            p = q + 1;
        } else {
            const std::size_t start = eq + 1;
            std::size_t end = start;
            while (end < n && line[end] != ' ') ++end;
            pairs.emplace_back(key, line.substr(start, end - start));
            p = end;
        }
    }
}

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
    if (const auto* body = first_present(f.body_fields)) out.message = *body;
    if (detail != Detail::full || sink == nullptr) return true;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const auto& [key, value] = pairs[i];
        if (dedup.is_last(pairs, i) && !field_extract::is_well_known_field(key, f)) sink->text_field(key, value);
    }
    return true;
}

}  // namespace trawlex::parser::logfmt
