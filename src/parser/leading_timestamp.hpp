#pragma once
#include "types/timestamp.hpp"

#include <optional>
#include <string_view>

namespace trawlex::parser {

struct LeadingTimestamp {
    std::string_view timestamp;
    std::string_view body;
};

// The plain-text reader's leading timestamp, matched by hand for speed; the same language as
// ^(?P<timestamp>\d{4}[-/]\d{2}[-/]\d{2}[T ]\d{2}:\d{2}:\d{2}(?:[.,]\d+)?(?:Z|[+-]\d{2}:?\d{2})?)[,:]?\s+(?P<body>.*)$
std::optional<LeadingTimestamp> match_leading_timestamp(std::string_view line);

// RFC 3339, then the plain-text layouts (each with or without an offset).
std::optional<types::Timestamp> parse_plaintext_timestamp(std::string_view text);

}  // namespace trawlex::parser
