#pragma once
// Which URLs the page may hand to the opener: a URL is refused when a deny pattern matches it or
// when no allow pattern does.

#include <string>
#include <string_view>
#include <vector>

namespace trawlex::shell {

class UrlScope {
public:
    UrlScope() = default;
    UrlScope(std::vector<std::string> allow, std::vector<std::string> deny)
        : allow_(std::move(allow)), deny_(std::move(deny)) {}

    bool permits(std::string_view url) const;
    void merge(const UrlScope& other);

    const std::vector<std::string>& allow() const { return allow_; }
    const std::vector<std::string>& deny() const { return deny_; }

private:
    std::vector<std::string> allow_;
    std::vector<std::string> deny_;
};

// The opener's scope as the main window's capability grants it.
const UrlScope& opener_scope();

// The opener's answer to a URL outside its scope.
std::string opener_rejection_text(std::string_view url);

}  // namespace trawlex::shell
