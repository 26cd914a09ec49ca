#pragma once
#include "base/result.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace trawlex::base {

// A UUID; its text is always the lower-case hyphenated form.
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    static Uuid nil() { return Uuid{}; }
    static Uuid random_v4();
    // Accepts the hyphenated, simple (32 digits), braced and "urn:uuid:" forms, in any case.
    static Result<Uuid> parse(std::string_view text);

    std::string to_string() const;
    void append_to(std::string& out) const;
    bool is_nil() const;

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

struct UuidHash {
    std::size_t operator()(const Uuid& u) const noexcept;
};

}  // namespace trawlex::base
