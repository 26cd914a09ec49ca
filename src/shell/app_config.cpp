/*
 * Keeps the application's settings as compile-time constants and checks them. The argument tables
 * feed the subcommand table, which is joined with the window and updater values into one constant
 * object handed out by reference. The check parses the version, then the development address, then
 * looks at the window label, and stops at the first failure.
 */
#include "shell/app_config.hpp"

#include <array>
#include <charconv>

namespace trawlex::shell {
namespace {

// The public half of the release signing key (minisign key id 6F6563C8D73C3BCC). The secret
// half never enters the repository; only packages it signed are installed.
constexpr std::string_view kUpdaterPubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNkY2NTYzQzhENzNDM0JDQwpSV1RNT3p6WHlHTmxi"
    "NXB5ajhaeDFaRHlvMTVuODVvN1A3ZTJMV2tGREJkd2JjUTg5TE81SWJYYQo=";

constexpr std::array<std::string_view, 1> kUpdaterEndpoints = {
    "https://trawlex-releases.s3.amazonaws.com/latest.json",
};

// The default stands only in the help wording: no field of the entry holds the 50, so a changed
// default needs this text changed too.
constexpr std::array<CliArg, 1> kHistogramArgs = {{
    {"buckets", 0, false, "Number of time buckets (default: 50)", "N", true},
}};

constexpr std::array<CliArg, 4> kQueryArgs = {{
    {"query", 1, true, "Text to find as one phrase, or a query tree as JSON", "TEXT"},
    {"context", 0, false, "Number of context lines before and after each match (default: 0)", "N", true},
    {"limit", 0, false, "Maximum number of matching entries to return (default: all)", "N", true},
    {"offset", 0, false, "Skip the first N matching entries (default: 0)", "N", true},
}};

constexpr std::array<CliArg, 2> kTailArgs = {{
    {"source", 0, true, "Source ID (from `trawlex sources`)", "ID"},
    {"last", 0, false, "Number of lines to return (default: 100)", "N", true},
}};

constexpr std::array<CliSubcommand, 4> kSubcommands = {{
    {"histogram", "Show time distribution of log levels as NDJSON", kHistogramArgs},
    {"query", "Search logs and stream matching entries as NDJSON", kQueryArgs},
    {"sources", "List open log sources as NDJSON", {}},
    {"tail", "Stream the last N log lines from a source as NDJSON", kTailArgs},
}};

// Members are set by name; those not set here keep the defaults of WindowConfig.
constexpr WindowConfig main_window() {
    WindowConfig w;
    w.label = "main";
    w.url = "index.html";
    w.title = "";
    w.width = 1440;
    w.height = 900;
    w.min_width = 960;
    w.min_height = 600;
    w.title_bar_style = TitleBarStyle::Overlay;
    return w;
}

// Filled by position, so the order must follow the members of AppConfig.
constexpr AppConfig kConfig = {
    "trawlex",
    "0.2.26",
    "com.trawlex.app",
    main_window(),
    {"http://localhost:1420/"},
    {"Query trawlex logs from the terminal. Requires the trawlex GUI to be running.", kSubcommands},
    {kUpdaterEndpoints, kUpdaterPubkey},
};

// Takes decimal digits only, without sign or leading zero: "0" passes, "07" does not. An
// overflowing value fails through ec. `out` may be written even on failure: "12x" stores 12 and
// returns false.
bool parse_number(std::string_view text, unsigned long long& out) {
    if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// The dot passes as a separator; valid_dotted_identifiers decides where it may stand.
bool is_identifier_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.';
}

bool valid_dotted_identifiers(std::string_view text) {
    if (text.empty() || text.front() == '.' || text.back() == '.') return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!is_identifier_char(text[i])) return false;
        // A dot found here is not the last character, as back() was tested above, so i + 1 stays
        // in range.
        if (text[i] == '.' && text[i + 1] == '.') return false;
    }
    return true;
}

// "http://host:port/path": the address form a development server is given in.
base::Result<void> check_dev_url(std::string_view url) {
    constexpr std::string_view scheme = "http://";
    if (!url.starts_with(scheme)) return base::make_error("development server address is not http: " + std::string(url));
    std::string_view rest = url.substr(scheme.size());
    std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    if (slash == std::string_view::npos) return base::make_error("development server address has no path");
    std::size_t colon = authority.rfind(':');
    std::string_view host = authority.substr(0, colon);
    if (host.empty()) return base::make_error("development server address has no host");
    if (colon != std::string_view::npos) {
        unsigned long long port = 0;
        if (!parse_number(authority.substr(colon + 1), port) || port == 0 || port > 65535)
            return base::make_error("development server address has an invalid port");
    }
    return {};
}

}  // namespace

const AppConfig& app_config() { return kConfig; }

// Compares names exactly, case included. The result points into the table behind `cli` and is null
// when no name matches.
const CliSubcommand* find_subcommand(const CliConfig& cli, std::string_view name) {
    for (const CliSubcommand& sub : cli.subcommands)
        if (sub.name == name) return &sub;
    return nullptr;
}

base::Result<Version> parse_version(std::string_view text) {
    Version v;
    std::string_view core = text;
    // The build part is cut off first because it may contain a dash: in "1.0.0+a-b" the dash
    // belongs to the build, not to a pre-release.
    if (std::size_t plus = core.find('+'); plus != std::string_view::npos) {
        v.build = core.substr(plus + 1);
        core = core.substr(0, plus);
        if (!valid_dotted_identifiers(v.build)) return base::make_error("invalid version: " + std::string(text));
    }
    // Only the first dash splits, so "1.2.3-rc-1" has the pre-release "rc-1".
    if (std::size_t dash = core.find('-'); dash != std::string_view::npos) {
        v.pre = core.substr(dash + 1);
        core = core.substr(0, dash);
        if (!valid_dotted_identifiers(v.pre)) return base::make_error("invalid version: " + std::string(text));
    }
    unsigned long long* parts[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        std::size_t dot = i < 2 ? core.find('.') : core.size();
        if (dot == std::string_view::npos || !parse_number(core.substr(0, dot), *parts[i]))
            return base::make_error("invalid version: " + std::string(text));
        core = i < 2 ? core.substr(dot + 1) : std::string_view{};
    }
    return v;
}

base::Result<void> check_app_config(const AppConfig& config) {
    if (auto v = parse_version(config.version); !v) return v.take_error();
    if (auto d = check_dev_url(config.dev_server.url); !d) return d;
    if (config.window.label.empty()) return base::make_error("the window has no label");
    return {};
}

}  // namespace trawlex::shell
