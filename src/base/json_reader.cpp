#include "base/json_reader.hpp"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <algorithm>

namespace trawlex::base {

namespace {

// Text after the value, named by where it starts (position counts the bytes read, the offending
// one included).
std::string trailing(std::string_view text, std::size_t position) {
    const std::size_t at = std::min(position == 0 ? 0 : position - 1, text.size());
    const std::string_view before = text.substr(0, at);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t line_start = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
    return fmt::format("trailing characters at line {} column {}", line, at - line_start + 1);
}

// Builds a Json tree from nlohmann's SAX events, keeping repeated keys.
class TreeBuilder {
public:
    using number_integer_t = nlohmann::json::number_integer_t;
    using number_unsigned_t = nlohmann::json::number_unsigned_t;
    using number_float_t = nlohmann::json::number_float_t;
    using string_t = nlohmann::json::string_t;
    using binary_t = nlohmann::json::binary_t;

    TreeBuilder(std::string_view text, int max_depth) : text_(text), max_depth_(max_depth) {}

    bool null() { return put(Json()); }
    bool boolean(bool b) { return put(Json(b)); }
    bool number_integer(number_integer_t i) { return put(Json(static_cast<std::int64_t>(i))); }
    bool number_unsigned(number_unsigned_t u) { return put(Json(static_cast<std::uint64_t>(u))); }
    bool number_float(number_float_t d, const string_t&) { return put(Json(static_cast<double>(d))); }
    bool string(string_t& s) { return put(Json(std::move(s))); }
    bool binary(binary_t&) { return fail("binary values are not JSON"); }
    bool start_object(std::size_t) { return open(Json(Json::Object{})); }
    bool key(string_t& k) {
        keys_.push_back(std::move(k));
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json(Json::Array{})); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
        std::string_view what = ex.what();
        // "unexpected end of input" (a cut-short text) contains the same words.
        const auto at = what.find("expected end of input");
        if (at != std::string_view::npos && (at < 2 || what.substr(at - 2, 2) != "un")) {
            return fail(trailing(text_, position));
        }
        // Drop nlohmann's "[json.exception.parse_error.101] " tag; keep its description.
        if (auto close = what.find("] "); !what.empty() && what.front() == '[' && close != std::string_view::npos) {
            what.remove_prefix(close + 2);
        }
        return fail(std::string(what));
    }

    Result<Json> take() {
        if (!error_.empty()) return make_error(std::move(error_));
        return std::move(root_);
    }

private:
    bool fail(std::string message) {
        if (error_.empty()) error_ = std::move(message);
        return false;
    }

    // Places a finished value into its parent (or as the root).
    bool put(Json value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return true;
        }
        Json& parent = stack_.back();
        if (parent.is_object()) {
            parent.as_object().emplace_back(std::move(keys_.back()), std::move(value));
            keys_.pop_back();
        } else {
            parent.as_array().push_back(std::move(value));
        }
        return true;
    }

    bool open(Json container) {
        if (static_cast<int>(stack_.size()) >= max_depth_) {
            return fail(fmt::format("recursion limit exceeded: nested deeper than {} levels", max_depth_));
        }
        stack_.push_back(std::move(container));
        return true;
    }

    bool close() {
        Json done = std::move(stack_.back());
        stack_.pop_back();
        return put(std::move(done));
    }

    std::string_view text_;
    int max_depth_;
    std::vector<Json> stack_;
    std::vector<std::string> keys_;
    Json root_;
    std::string error_;
};

}  // namespace

Result<Json> parse_json(std::string_view text, int max_depth) {
    TreeBuilder builder(text, max_depth);
    try {
        nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true);
    } catch (const std::exception& e) {
        // sax_parse reports through parse_error; anything else (allocation) is still an error value.
        return make_error(e.what());
    }
    auto value = builder.take();
    // nlohmann's reader takes a NUL byte for the end of the text, so one after the value would
    // hide what follows it. Inside a value a NUL is already an error; after it, it is the first
    // trailing character.
    if (const auto nul = text.find('\0'); value && nul != std::string_view::npos) {
        return make_error(trailing(text, nul + 1));
    }
    return value;
}

}  // namespace trawlex::base
