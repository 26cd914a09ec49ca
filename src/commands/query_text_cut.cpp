/*
 * Shortens texts in place to a byte bound and records how much was dropped. cut_text does the
 * cutting; cut_value applies it to JSON values, and the other functions walk rows, context results
 * or whole entries and store the counts beside the texts.
 */
#include "commands/query_text_cut.hpp"

#include "base/json_writer.hpp"

namespace trawlex::commands::query {

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx: 0xA9 gives 0x80 here, while the lead byte 0xC3
// gives 0xC0.
bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

void cut_members(base::Json::Object& values, types::OmittedByField& omitted, std::size_t bound) {
    for (auto& [name, value] : values) {
        // Only members that were really cut get an entry in `omitted`; a missing name means the
        // value is whole.
        if (const std::uint64_t left_out = cut_value(value, bound)) omitted.emplace_back(name, left_out);
    }
}

}  // namespace

std::uint64_t cut_text(std::string& text, std::size_t bound) {
    if (text.size() <= bound) return 0;
    // text[keep] exists because the size is above the bound. With "aé" (3 bytes) and bound 2,
    // text[2] is a continuation byte, so keep drops to 1 and 2 bytes are left out.
    std::size_t keep = bound;
    // The texts are valid UTF-8 (read lossily): back up to the first byte of a character.
    while (keep > 0 && is_continuation_byte(text[keep])) --keep;
    const std::uint64_t left_out = text.size() - keep;
    text.resize(keep);
    return left_out;
}

std::uint64_t cut_value(base::Json& value, std::size_t bound) {
    if (value.is_string()) {
        if (value.as_string().size() <= bound) return 0;
        std::string text = value.as_string();
        const std::uint64_t left_out = cut_text(text, bound);
        value = base::Json(std::move(text));
        return left_out;
    }
    if (!value.is_array() && !value.is_object()) return 0;
    // The count refers to the serialized text, and the cut value changes type to a string that may
    // no longer parse as JSON.
    std::string text = base::to_json_text(value);
    if (text.size() <= bound) return 0;
    const std::uint64_t left_out = cut_text(text, bound);
    value = base::Json(std::move(text));
    return left_out;
}

void cut_rows(std::span<types::DisplayEntry> rows, std::size_t bound) {
    for (auto& row : rows) row.message_omitted_bytes += cut_text(row.message, bound);
}

void cut_rows(std::span<entries::ContextResult> results, std::size_t bound) {
    for (auto& r : results) {
        cut_rows(r.before, bound);
        cut_rows(r.after, bound);
    }
}

void cut_values(std::span<entries::EntryFieldValues> entries, std::size_t bound) {
    for (auto& e : entries) cut_members(e.values, e.values_omitted_bytes, bound);
}

void cut_entry(types::LogEntry& entry, std::size_t bound) {
    entry.message_omitted_bytes += cut_text(entry.message, bound);
    entry.raw_omitted_bytes += cut_text(entry.raw, bound);
    cut_members(entry.fields, entry.fields_omitted_bytes, bound);
}

}  // namespace trawlex::commands::query
