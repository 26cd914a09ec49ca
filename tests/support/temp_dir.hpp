/*
 * Gives a test a directory of its own for the life of one object: the constructor claims a name
 * that is not in use, path() and operator/ give places in it, and the destructor deletes the whole
 * tree.
 */
#pragma once
// A fresh directory under the system's temporary directory, removed with its contents.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <string_view>

namespace trawlex::testing {

class TempDir {
public:
    TempDir() {
        std::random_device rd;
        for (int attempt = 0; attempt < 100; ++attempt) {
            auto candidate = std::filesystem::temp_directory_path() /
                             ("trawlex-test-" + std::to_string(rd()) + "-" + std::to_string(attempt));
            std::error_code ec;
            // The call returns false when the name is already taken as well as on an error, so
            // true means that this object made the directory and may delete it.
            if (std::filesystem::create_directory(candidate, ec)) {
                path_ = candidate;
                return;
            }
        }
        ADD_FAILURE() << "cannot create a temporary directory";
    }
    ~TempDir() {
        std::error_code ec;
        // A test may have taken the owner's rights away, and without them remove_all could not
        // list or empty the directory. Errors go to ec because a destructor must not throw.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would delete the directory while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace trawlex::testing
