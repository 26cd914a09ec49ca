#pragma once
// Points DOCKER_HOST somewhere for one test and puts the old value back.

#include <cstdlib>
#include <optional>
#include <string>

namespace trawlex::commands::testing {

class ScopedDockerHost {
public:
    explicit ScopedDockerHost(const std::string& value) {
        if (const char* old = std::getenv("DOCKER_HOST")) old_ = old;
        ::setenv("DOCKER_HOST", value.c_str(), 1);
    }
    ~ScopedDockerHost() {
        if (old_) {
            ::setenv("DOCKER_HOST", old_->c_str(), 1);
        } else {
            ::unsetenv("DOCKER_HOST");
        }
    }
    ScopedDockerHost(const ScopedDockerHost&) = delete;
    ScopedDockerHost& operator=(const ScopedDockerHost&) = delete;

private:
    std::optional<std::string> old_;
};

}  // namespace trawlex::commands::testing
