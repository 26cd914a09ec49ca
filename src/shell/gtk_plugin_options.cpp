/*
 * Turns the JSON arguments of a page call into typed option structs, and a list of chosen paths
 * back into JSON text. Each public reader first passes the payload through payload_object and then
 * picks members by name, so a payload of the wrong type is reported before any member is looked
 * at. The first failure ends the reading, and its error names the command; top-level members that
 * no reader asks for are ignored. Nothing is kept between calls but one constant empty object.
 */
#include "shell/gtk_plugin_options.hpp"

#include "base/json_record.hpp"
#include "base/json_writer.hpp"

#include <fmt/format.h>

#include <array>

namespace trawlex::shell {
namespace {

// Only the message of `detail` goes into the new error; its kind is not passed on.
base::Error invalid_arg(std::string_view command, std::string_view key, const base::Error& detail) {
    return base::make_error(fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail.message));
}

// The payload as an object; a missing payload (null) reads as an empty one.
base::Result<const base::Json*> payload_object(std::string_view command, const InvokePayload& payload) {
    // Static because the function returns its address: a local object would be gone before the
    // caller looked for members in it.
    static const base::Json kEmpty{base::Json::Object{}};
    const auto* json = std::get_if<base::Json>(&payload);
    if (!json) {
        return base::make_error(
            fmt::format("invalid args for command `{}`: invalid type: byte array, expected a map", command));
    }
    if (json->is_null()) return &kEmpty;
    if (!json->is_object()) {
        return base::make_error(fmt::format("invalid args for command `{}`: {}", command,
                                            base::invalid_type(*json, "a map").message));
    }
    // This pointer borrows from `payload`, so it is good only while the payload lives. The readers
    // copy or build their own values from it before they return.
    return json;
}

// An optional member: absent or null leaves `out` as it is.
base::Result<void> read_optional_string(std::string_view command, const base::Json& object, std::string_view key,
                                        std::string& out) {
    // `out` is written only after a successful read, so the default set in the options struct
    // survives both an absent member and a failed one.
    const base::Json* v = object.find(key);
    if (!v || v->is_null()) return {};
    auto s = base::read_string(*v);
    if (!s) return invalid_arg(command, key, s.error());
    out = std::move(*s);
    return {};
}

// The same rule for a flag: absent and null keep the default, while a present value that read_bool
// rejects fails the whole call.
base::Result<void> read_optional_bool(std::string_view command, const base::Json& object, std::string_view key,
                                      bool& out) {
    const base::Json* v = object.find(key);
    if (!v || v->is_null()) return {};
    auto b = base::read_bool(*v);
    if (!b) return invalid_arg(command, key, b.error());
    out = *b;
    return {};
}

// The fields come back in the order of the names given here, so index 0 is `name` and index 1 is
// `extensions`; reordering the array means changing both indexes. Errors leave here without the
// command name, which the caller adds under the key `filters`.
base::Result<FileFilter> read_filter(const base::Json& v) {
    auto fields = base::read_record_fields(v, "FileFilter", std::array<std::string_view, 2>{"name", "extensions"});
    if (!fields) return fields.take_error();
    FileFilter filter;
    auto name = base::read_string(*(*fields)[0]);
    if (!name) return name.take_error();
    filter.name = std::move(*name);
    const base::Json& extensions = *(*fields)[1];
    if (!extensions.is_array()) return base::invalid_type(extensions, "a sequence");
    // An empty array is accepted and gives a filter with no extensions; one element that is not a
    // string rejects the whole filter.
    for (const auto& e : extensions.as_array()) {
        auto ext = base::read_string(e);
        if (!ext) return ext.take_error();
        filter.extensions.push_back(std::move(*ext));
    }
    return filter;
}

}  // namespace

base::Result<OpenDialogOptions> read_open_dialog_options(std::string_view command, const InvokePayload& payload) {
    auto object = payload_object(command, payload);
    if (!object) return object.take_error();
    OpenDialogOptions options;
    if (auto r = read_optional_string(command, **object, "title", options.title); !r) return r.take_error();
    if (auto r = read_optional_bool(command, **object, "multiple", options.multiple); !r) return r.take_error();
    if (auto r = read_optional_bool(command, **object, "directory", options.directory); !r) return r.take_error();
    // Null counts as absent here too, and an empty list gives the same result as no list. One bad
    // filter fails the call, so a dialog is never opened with only part of the filters asked for.
    if (const base::Json* filters = (*object)->find("filters"); filters && !filters->is_null()) {
        if (!filters->is_array()) return invalid_arg(command, "filters", base::invalid_type(*filters, "a sequence"));
        for (const auto& f : filters->as_array()) {
            auto filter = read_filter(f);
            if (!filter) return invalid_arg(command, "filters", filter.error());
            options.filters.push_back(std::move(*filter));
        }
    }
    return options;
}

base::Result<MessageDialogOptions> read_message_dialog_options(std::string_view command,
                                                               const InvokePayload& payload) {
    auto object = payload_object(command, payload);
    if (!object) return object.take_error();
    MessageDialogOptions options;
    const base::Json* message = (*object)->find("message");
    // The message is required: an absent one is a missing field, and a null is handed to
    // read_string instead of being taken as absent.
    if (!message) return invalid_arg(command, "message", base::missing_field("message"));
    auto text = base::read_string(*message);
    if (!text) return invalid_arg(command, "message", text.error());
    options.message = std::move(*text);
    if (auto r = read_optional_string(command, **object, "title", options.title); !r) return r.take_error();
    // `kind` stays empty when the member is absent or null, which is why the empty text is treated
    // like "info" below.
    std::string kind;
    if (auto r = read_optional_string(command, **object, "kind", kind); !r) return r.take_error();
    static constexpr std::array<std::string_view, 3> kKinds{"info", "warning", "error"};
    if (kind.empty() || kind == "info") {
        options.kind = MessageKind::Info;
    } else if (kind == "warning") {
        options.kind = MessageKind::Warning;
    } else if (kind == "error") {
        options.kind = MessageKind::Error;
    } else {
        // The comparison is exact, so "Warning" with a capital ends here, and the error is given
        // the list of accepted kinds.
        return invalid_arg(command, "kind", base::unknown_variant(kind, kKinds));
    }
    return options;
}

// `url` must be present and a string; the text is returned exactly as the page sent it.
base::Result<std::string> read_open_url(std::string_view command, const InvokePayload& payload) {
    auto object = payload_object(command, payload);
    if (!object) return object.take_error();
    const base::Json* url = (*object)->find("url");
    if (!url) return invalid_arg(command, "url", base::missing_field("url"));
    auto text = base::read_string(*url);
    if (!text) return invalid_arg(command, "url", text.error());
    return std::move(*text);
}

// With paths /a and /b the answer is "/a" when `multiple` is off and ["/a","/b"] when it is on. A
// single path with `multiple` on is still a list, so the page can rely on the form it asked for;
// an empty list gives null in both modes.
std::string open_dialog_answer_json(const std::vector<std::string>& paths, bool multiple) {
    std::string out;
    base::JsonWriter w(out);
    if (paths.empty()) {
        w.null();
    } else if (!multiple) {
        w.string(paths.front());
    } else {
        w.begin_array();
        for (const auto& p : paths) w.string(p);
        w.end_array();
    }
    return out;
}

}  // namespace trawlex::shell
