#pragma once
// Errors as values: every fallible operation of the back end returns a Result.

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace trawlex::base {

// What an error is, for callers that act on it rather than show it: most are only their message.
enum class ErrorKind {
    Plain,
    // An entry whose text can no longer be read from its file; the entry itself is still there.
    TextGone,
};

// An error with its message; context is prepended by callers as it travels up. The kind, not
// the wording, says what it is.
struct Error {
    std::string message;
    ErrorKind kind = ErrorKind::Plain;
};

inline Error make_error(std::string message, ErrorKind kind = ErrorKind::Plain) {
    return Error{std::move(message), kind};
}

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { assert(ok()); return std::get<0>(state_); }
    const T& value() const& { assert(ok()); return std::get<0>(state_); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const { assert(!ok()); return std::get<1>(state_); }
    Error&& take_error() { assert(!ok()); return std::get<1>(std::move(state_)); }

private:
    std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { assert(failed_); return error_; }
    Error&& take_error() { assert(failed_); return std::move(error_); }

private:
    Error error_;
    bool failed_ = false;
};

}  // namespace trawlex::base
