#pragma once
// Signing test fixtures with the `minisign` program and a throw-away key made in a temp dir.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace trawlex::testing {

inline bool minisign_available() { return std::system("minisign -v >/dev/null 2>&1") == 0; }

inline std::string read_text_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_text_file(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// An unencrypted key pair `<name>.pub` / `<name>.key` in `dir`. Paths come from TempDir, so
// quoting them is enough for the shell.
class MinisignTool {
public:
    MinisignTool(const std::filesystem::path& dir, std::string_view name)
        : pub_(dir / (std::string(name) + ".pub")), sec_(dir / (std::string(name) + ".key")) {
        std::string cmd = "minisign -G -W -p '" + pub_.string() + "' -s '" + sec_.string() + "' >/dev/null 2>&1";
        ok_ = std::system(cmd.c_str()) == 0;
        if (!ok_) ADD_FAILURE() << "minisign -G failed";
    }

    bool ok() const { return ok_; }
    // The two-line public key file.
    std::string public_key_file() const { return read_text_file(pub_); }
    // The key line alone.
    std::string public_key_line() const {
        std::string text = public_key_file();
        auto nl = text.find('\n');
        std::string line = text.substr(nl + 1);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        return line;
    }

    // The signature file's text for `file`; `prehashed` false makes a legacy (pure Ed25519) one.
    std::string sign(const std::filesystem::path& file, bool prehashed, std::string_view trusted_comment) const {
        auto sig = file.string() + ".minisig";
        std::filesystem::remove(sig);
        std::string cmd = "minisign -S " + std::string(prehashed ? "" : "-l ") + "-s '" + sec_.string() + "' -m '" +
                          file.string() + "' -x '" + sig + "' -t '" + std::string(trusted_comment) + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) {
            ADD_FAILURE() << "minisign -S failed";
            return {};
        }
        return read_text_file(sig);
    }

private:
    std::filesystem::path pub_;
    std::filesystem::path sec_;
    bool ok_ = false;
};

}  // namespace trawlex::testing
