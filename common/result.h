// Errors as values: a Result holds a value or an error text. Failing steps wrap their cause with
// wrap_error("failed to <step>", cause) so the chain reads "failed to a: failed to b: cause".
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace orvel {

struct Error {
    std::string message;
};

inline Error make_error(std::string message) { return Error{std::move(message)}; }
inline Error wrap_error(const std::string& step, const Error& cause) { return Error{step + ": " + cause.message}; }
inline Error wrap_error(const std::string& step, const std::string& cause) { return Error{step + ": " + cause}; }

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(Error error) : v_(std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const Error& error() const { return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), ok_(false) {}

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const Error& error() const { return error_; }

private:
    Error error_;
    bool ok_ = true;
};

}  // namespace orvel
