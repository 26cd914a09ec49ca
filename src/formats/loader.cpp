/*
 * Compiles the JSON text of a definition file into formats ready to match log lines.
 * parse_format_file walks the top-level keys, has the schema reader turn each object into a
 * definition and hands that to build_loaded_format, which compiles the regexes, settles which
 * field names apply and lets assign_groups tie those names to capture group numbers. Errors stay
 * local: text that is not a JSON object fails the call, while a bad definition costs only itself.
 */
#include "formats/loader.hpp"

#include "base/json_reader.hpp"
#include "base/json_record.hpp"
#include "base/log.hpp"

#include <fmt/format.h>

#include <map>

namespace trawlex::formats::loader {

using types::LogLevel;

namespace {

const std::vector<std::string> kDefaultTimestampFields = {"timestamp", "time", "ts", "@timestamp"};
const std::vector<std::string> kDefaultLevelFields = {"level", "severity", "lvl"};
const std::vector<std::string> kDefaultBodyFields = {"message", "msg", "body"};
const std::vector<std::string> kDefaultLayouts = {"%+", "%Y-%m-%dT%H:%M:%S%.f", "%Y-%m-%d %H:%M:%S%.f"};

// RE2 reports a bad pattern through ok() instead of throwing, so the check here gives callers
// either a usable regex or RE2's message. What is compiled is the rewritten text, so pattern() on
// the result may differ from the definition.
base::Result<std::unique_ptr<const RE2>> compile(std::string_view pattern) {
    auto re = std::make_unique<const RE2>(rewrite_named_groups(pattern), regex_options());
    if (!re->ok()) return base::make_error(re->error());
    return std::unique_ptr<const RE2>(std::move(re));
}

}  // namespace

// The sources are not merged; the one chosen is used whole. An empty list counts as absent, but a
// single name counts even when it is an empty string. With non-empty defaults the result has at
// least one name, which assign_groups relies on when it calls front().
std::vector<std::string> resolve_fields(const std::optional<std::vector<std::string>>& list,
                                        const std::optional<std::string>& single,
                                        const std::vector<std::string>& defaults) {
    if (list && !list->empty()) return *list;
    if (single) return {*single};
    return defaults;
}

// The match is exact and case-sensitive: "warning" gives Warn, while "warn" and "ERROR" give
// Unknown. build_loaded_format reads Unknown as "not one of the six names", so a name added here
// must also join kPriority there, or level entries under it would be dropped.
LogLevel parse_level_name(std::string_view name) {
    if (name == "trace") return LogLevel::Trace;
    if (name == "debug") return LogLevel::Debug;
    if (name == "info") return LogLevel::Info;
    if (name == "warning") return LogLevel::Warn;
    if (name == "error") return LogLevel::Error;
    if (name == "fatal") return LogLevel::Fatal;
    return LogLevel::Unknown;
}

// Needs a compiled regex and three non-empty field lists. RE2 lists only named groups, keyed by
// number, so field_groups ends up in ascending group order and unnamed groups get neither a role
// nor a field.
void assign_groups(CompiledPattern& pattern, const LoadedFormat& format) {
    const auto& names = pattern.regex->CapturingGroupNames();  // group number -> name
    pattern.group_count = pattern.regex->NumberOfCapturingGroups();
    pattern.field_groups.clear();
    for (const auto& [index, name] : names) {
        // One group may play several roles when two field lists begin with the same name.
        bool role = false;
        // Only the first name of a list can claim a group. With the default lists, a group
        // "timestamp" takes the timestamp role, while a group "ts" lands in field_groups as an
        // ordinary field.
        if (name == format.timestamp_fields.front()) role = true, pattern.timestamp_group = index;
        if (name == format.level_fields.front()) role = true, pattern.level_group = index;
        if (name == format.body_fields.front()) role = true, pattern.body_group = index;
        if (!role) pattern.field_groups.emplace_back(name, index);
    }
    std::vector<int> wanted;
    // Capture groups count from 1 and 0 is the whole match, so a role whose number is 0 asks for
    // nothing.
    for (int g : {pattern.timestamp_group, pattern.level_group}) {
        if (g > 0) wanted.push_back(g);
    }
    // The three splits serve growing needs: timestamp and level, then also the body, then every
    // named group. For "^(?P<timestamp>\S+) (?P<level>\w+) (?P<body>.*)" the first wants groups 1
    // and 2 and can leave the body to the suffix; the second wants 3 as well and takes the body as
    // the rest of the line.
    pattern.splits[0] = split_pattern(pattern.regex->pattern(), wanted, regex_options());
    if (pattern.body_group > 0) wanted.push_back(pattern.body_group);
    pattern.splits[1] = split_pattern(pattern.regex->pattern(), wanted, regex_options());
    // A group with two roles is in the list twice, which does no harm: split_pattern only looks
    // for the highest number and tests membership.
    for (const auto& field : pattern.field_groups) wanted.push_back(field.second);
    pattern.splits[2] = split_pattern(pattern.regex->pattern(), wanted, regex_options());
}

// Any regex that does not compile, be it for the file name, a line or a level, fails the whole
// format. An unknown file type or timestamp layout is only logged, and the format is still built.
base::Result<FormatPtr> build_loaded_format(const std::string& name, const schema::FormatDef& def) {
    auto format = std::make_shared<LoadedFormat>();
    format->name = name;

    // 1. Levels are "declared" by the definition itself, never by the default field names.
    format->has_level = (def.level_fields && !def.level_fields->empty()) || def.level_field.has_value() ||
                        (def.level && !def.level->empty());
    format->display_fields = def.display_fields.value_or(std::vector<std::string>{});

    // 2. File type.
    const std::string file_type = def.file_type.value_or("text");
    if (file_type == "json") {
        format->file_type = FileType::json;
    } else if (file_type == "logfmt") {
        format->file_type = FileType::logfmt;
    } else if (file_type == "text") {
        // The name decides here: a text definition called "plaintext" gets its own file type, by
        // which the registry picks its fallback.
        format->file_type = name == "plaintext" ? FileType::plaintext : FileType::text;
    } else {
        base::log::get("formats")->warn("unknown file-type '{}' for format '{}', treating as text", file_type, name);
        format->file_type = FileType::text;
    }

    // 3. File pattern.
    if (def.file_pattern) {
        auto re = compile(*def.file_pattern);
        if (!re) return re.take_error();
        format->file_pattern = std::move(re).value();
    }

    // 4. Line patterns, only for the kinds that use them.
    if ((format->file_type == FileType::text || format->file_type == FileType::plaintext) && def.regex) {
        // Formats of the json and logfmt types never get here, so their line regexes are not even
        // compiled and cannot make the build fail.
        for (const auto& [pattern_name, regex_def] : *def.regex) {
            auto re = compile(regex_def.pattern);
            if (!re) {
                return base::make_error(
                    fmt::format("invalid regex '{}' in format '{}': {}", regex_def.pattern, name, re.error().message));
            }
            CompiledPattern pattern;
            pattern.name = pattern_name;
            pattern.regex = std::move(re).value();
            format->patterns.push_back(std::move(pattern));
        }
    }

    // 5. Field lists; then the patterns learn which of their groups play which role.
    format->timestamp_fields = resolve_fields(def.timestamp_fields, def.timestamp_field, kDefaultTimestampFields);
    format->level_fields = resolve_fields(def.level_fields, def.level_field, kDefaultLevelFields);
    format->body_fields = resolve_fields(def.body_fields, def.body_field, kDefaultBodyFields);
    for (auto& pattern : format->patterns) assign_groups(pattern, *format);

    // 6. Timestamp layouts.
    format->timestamp_formats = def.timestamp_format.value_or(kDefaultLayouts);
    for (const auto& layout : format->timestamp_formats) {
        // "%+" stays in timestamp_formats but gets no compiled layout, and neither does an
        // unsupported one. Positions in the two lists therefore do not correspond: the three
        // default formats yield at most two layouts.
        if (layout == "%+") continue;
        if (auto compiled = parser::TimestampLayout::compile(layout)) {
            format->layouts.push_back(std::move(*compiled));
        } else {
            base::log::get("formats")->warn("unsupported timestamp layout '{}' in format '{}', ignoring it", layout,
                                            name);
        }
    }
    format->layout_trie = parser::TimestampLayoutTrie(format->layouts);

    // 7. Level patterns: the six named levels by priority, then the other keys in file order.
    if (def.level) {
        static constexpr std::string_view kPriority[] = {"fatal", "error", "warning", "info", "debug", "trace"};
        // Holds pointers into def.level, which stays unchanged while they are in use. Keys "info",
        // "notice", "error" come out as error, info, notice, the last with level Unknown. Each
        // entry is taken once because kPriority and parse_level_name know the same six names.
        std::vector<const std::pair<std::string, std::string>*> ordered;
        for (auto level_name : kPriority) {
            for (const auto& entry : *def.level) {
                if (entry.first == level_name) ordered.push_back(&entry);
            }
        }
        for (const auto& entry : *def.level) {
            if (parse_level_name(entry.first) == LogLevel::Unknown) ordered.push_back(&entry);
        }
        for (const auto* entry : ordered) {
            auto re = compile(entry->second);
            if (!re) {
                return base::make_error(fmt::format("invalid level regex '{}': {}", entry->second, re.error().message));
            }
            format->level_patterns.emplace_back(parse_level_name(entry->first), std::move(re).value());
        }
    }

    // 8. The rest.
    format->title = def.title.value_or(name);
    format->detect_fields = def.detect_fields.value_or(std::vector<std::string>{});
    format->multiline = def.multiline.value_or(false);
    return FormatPtr(std::move(format));
}

base::Result<std::vector<FormatPtr>> parse_format_file(std::string_view text) {
    auto parsed = base::parse_json(text);
    if (!parsed) return parsed.take_error();
    base::Json root = std::move(parsed).value();
    if (!root.is_object()) return base::invalid_type(root, "a map");
    base::collapse_duplicate_keys(root);

    auto log = base::log::get("formats");
    std::vector<FormatPtr> formats;
    for (const auto& [key, value] : root.as_object()) {
        // Keys such as "$schema" and values that are not objects are passed over without a log
        // line, as they are not taken for definitions.
        if (key.starts_with('$') || !value.is_object()) continue;
        auto def = schema::read_format_def(value);
        if (!def) {
            log->warn("skipping format '{}': {}", key, def.error().message);
            continue;
        }
        auto format = build_loaded_format(key, *def);
        if (!format) {
            log->warn("failed to build format '{}': {}", key, format.error().message);
            continue;
        }
        // Reached only by formats that built completely. If none did, the result is an empty list
        // and still a success.
        formats.push_back(std::move(format).value());
    }
    return formats;
}

}  // namespace trawlex::formats::loader
