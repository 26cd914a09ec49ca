/*
 * Pins the compiled-in application configuration to literal values, so a changed setting has to be
 * changed here as well. Identity, main window and command-line definitions are read from
 * app_config() and compared field by field. The updater key is unpacked through a small base64
 * decoder and checked for its structure, not for one particular value. The two validators,
 * check_app_config and parse_version, are then run on accepted and refused input; the refused
 * configurations are copies of the real one with a single field changed.
 */
#include "shell/app_config.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trawlex::shell {
namespace {

TEST(AppConfig, IdentityAndMainWindow) {
    const AppConfig& c = app_config();
    EXPECT_EQ(c.product_name, "trawlex");
    EXPECT_EQ(c.version, "0.2.26");
    EXPECT_EQ(c.identifier, "com.trawlex.app");
    const WindowConfig& w = c.window;
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.title, "");
    EXPECT_EQ(w.width, 1440);
    EXPECT_EQ(w.height, 900);
    EXPECT_EQ(w.min_width, 960);
    EXPECT_EQ(w.min_height, 600);
    EXPECT_EQ(w.title_bar_style, TitleBarStyle::Overlay);
    EXPECT_FALSE(w.center);
    EXPECT_TRUE(w.resizable && w.decorated && w.visible && w.focus && w.drag_drop_enabled);
    EXPECT_FALSE(w.zoom_hotkeys_enabled || w.transparent || w.maximized || w.fullscreen);
    EXPECT_EQ(c.dev_server.url, "http://localhost:1420/");
}

// Flattens the subcommands and their arguments into one list and compares it in order, so moving
// an argument fails as surely as renaming it. Options carry index 0; the one positional argument,
// query's text, carries index 1.
TEST(AppConfig, CommandLineDefinitions) {
    struct Arg {
        std::string subcommand, name;
        int index;
        bool required;
    };
    const std::vector<Arg> expected = {
        {"histogram", "buckets", 0, false}, {"query", "query", 1, true},  {"query", "context", 0, false},
        {"query", "limit", 0, false},       {"query", "offset", 0, false}, {"tail", "source", 0, true},
        {"tail", "last", 0, false},
    };
    const CliConfig& cli = app_config().cli;
    EXPECT_EQ(cli.description, "Query trawlex logs from the terminal. Requires the trawlex GUI to be running.");
    std::vector<std::string> names;
    std::vector<Arg> actual;
    for (const CliSubcommand& sub : cli.subcommands) {
        names.emplace_back(sub.name);
        EXPECT_FALSE(sub.description.empty()) << sub.name;
        for (const CliArg& arg : sub.args) {
            actual.push_back({std::string(sub.name), std::string(arg.name), arg.index, arg.required});
            EXPECT_FALSE(arg.description.empty()) << arg.name;
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"histogram", "query", "sources", "tail"}));
    // Stops the test on a length mismatch, because the loop below indexes both lists up to
    // expected.size().
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].subcommand, expected[i].subcommand) << i;
        EXPECT_EQ(actual[i].name, expected[i].name) << i;
        EXPECT_EQ(actual[i].index, expected[i].index) << i;
        EXPECT_EQ(actual[i].required, expected[i].required) << i;
    }
    ASSERT_NE(find_subcommand(cli, "tail"), nullptr);
    EXPECT_EQ(find_subcommand(cli, "tail")->args[0].description, "Source ID (from `trawlex sources`)");
    EXPECT_EQ(find_subcommand(cli, "help"), nullptr);
}

// Returns the decoded bytes, or "<invalid>" for a character outside the alphabet, line breaks
// included. That marker has no newline and is not 42 bytes long, so the checks in UpdaterSettings
// fail on it.
std::string decode_base64(std::string_view text) {
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        if (c == '=') break;
        std::size_t v = alphabet.find(c);
        if (v == std::string_view::npos) return "<invalid>";
        // Each character adds six bits at the low end, and a byte leaves once eight are waiting.
        // For "TQ==", T is 19 and Q is 16, giving 1232 with 12 bits; shifting right by 4 yields
        // 77, the letter M. Older bits may run off the top of the unsigned value, since they have
        // already been written out.
        bits = (bits << 6) | unsigned(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += char((bits >> count) & 0xff);
        }
    }
    return out;
}

// Whoever replaces the key gets told when the new value is not a minisign public-key file.
TEST(AppConfig, UpdaterSettings) {
    const UpdaterSettings& u = app_config().updater;
    ASSERT_EQ(u.endpoints.size(), 1u);
    EXPECT_TRUE(u.endpoints[0].starts_with("https://"));
    EXPECT_TRUE(u.endpoints[0].ends_with("/latest.json"));
    EXPECT_EQ(u.endpoints[0].find('{'), std::string_view::npos);

    // The setting is base64 around a whole two-line key file, whose second line is base64 again,
    // hence the two decoding passes.
    ASSERT_EQ(u.pubkey.size(), 152u);
    std::string file = decode_base64(u.pubkey);
    std::size_t newline = file.find('\n');
    ASSERT_NE(newline, std::string::npos);
    EXPECT_TRUE(file.starts_with("untrusted comment: "));
    std::string key_line = file.substr(newline + 1);
    // The decoder refuses a newline, so the file's final line ending has to go first.
    if (key_line.ends_with('\n')) key_line.pop_back();
    std::string key = decode_base64(key_line);
    EXPECT_EQ(key.size(), 42u);  // "Ed", key id, Ed25519 key
    EXPECT_TRUE(key.starts_with("Ed"));
}

TEST(AppConfig, CompiledValuesParse) {
    // The unmodified configuration must pass first; otherwise the refusals below could come from
    // some other field.
    EXPECT_TRUE(check_app_config(app_config()).ok());

    AppConfig bad_version = app_config();
    bad_version.version = "0.2";
    EXPECT_FALSE(check_app_config(bad_version).ok());

    // In order: no scheme, port zero, a port above 65535, no slash after the port, and no host.
    for (std::string_view url : {"localhost:1420/", "http://localhost:0/", "http://localhost:99999/",
                                 "http://localhost:1420", "http://:1420/"}) {
        AppConfig bad_url = app_config();
        bad_url.dev_server.url = url;
        EXPECT_FALSE(check_app_config(bad_url).ok()) << url;
    }
}

// Exactly three numbers are needed, without leading zeros or a "v" prefix, and a hyphen must be
// followed by something. In "1.10.3-beta.1+sha.5" the pre-release part ends at the plus sign.
TEST(ParseVersion, Forms) {
    struct Case {
        std::string_view text;
        bool ok;
        unsigned long long major, minor, patch;
        std::string_view pre, build;
    };
    const Case cases[] = {
        {"0.2.26", true, 0, 2, 26, "", ""},
        {"1.10.3-beta.1+sha.5", true, 1, 10, 3, "beta.1", "sha.5"},
        {"2.0.0+build", true, 2, 0, 0, "", "build"},
        {"0.2", false, 0, 0, 0, "", ""},
        {"0.2.26.1", false, 0, 0, 0, "", ""},
        {"01.2.3", false, 0, 0, 0, "", ""},
        {"1.2.3-", false, 0, 0, 0, "", ""},
        {"1.2.x", false, 0, 0, 0, "", ""},
        {"v1.2.3", false, 0, 0, 0, "", ""},
        {"", false, 0, 0, 0, "", ""},
    };
    for (const Case& c : cases) {
        auto v = parse_version(c.text);
        // Fatal on purpose: v is dereferenced below only when parsing succeeded. The zeros in
        // refused cases are never compared.
        ASSERT_EQ(v.ok(), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(v->major, c.major) << c.text;
        EXPECT_EQ(v->minor, c.minor) << c.text;
        EXPECT_EQ(v->patch, c.patch) << c.text;
        EXPECT_EQ(v->pre, c.pre) << c.text;
        EXPECT_EQ(v->build, c.build) << c.text;
    }
}

}  // namespace
}  // namespace trawlex::shell
