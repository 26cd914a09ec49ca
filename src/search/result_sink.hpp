#pragma once
// Where a search sends its messages: batch..., then complete, cancelled or error.

#include "base/result.hpp"
#include "types/records.hpp"

#include <concepts>
#include <utility>

namespace trawlex::search::sink {

// One operation: deliver a message, or fail with a text after which nothing more is sent.
template <class S>
concept SearchResultSink = requires(S& sink, types::SearchMessage message) {
    { sink.send_result(std::move(message)) } -> std::same_as<base::Result<void>>;
};

}  // namespace trawlex::search::sink
