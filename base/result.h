// Result<T>: a value or an error text. The one way fallible operations report
// failure inside the system; nothing throws for an expected failure.
//
//   Result<int> parse(...) { if (bad) return Error{"bad input"}; return 42; }
//   auto r = parse(...); if (!r) log(r.error()); else use(*r);
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "base/fault.h"

struct Error {
    std::string text;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool is_ok() const { return v_.index() == 0; }
    explicit operator bool() const { return is_ok(); }

    // Reading the value of a failed result is a program fault.
    T& value() & {
        if (!is_ok()) fault("Result::value on an error: " + std::get<1>(v_).text);
        return std::get<0>(v_);
    }
    const T& value() const& {
        if (!is_ok()) fault("Result::value on an error: " + std::get<1>(v_).text);
        return std::get<0>(v_);
    }
    T&& value() && {
        if (!is_ok()) fault("Result::value on an error: " + std::get<1>(v_).text);
        return std::get<0>(std::move(v_));
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // The error text; empty for a success.
    const std::string& error() const {
        static const std::string none;
        return is_ok() ? none : std::get<1>(v_).text;
    }

private:
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : failed_(true), error_(std::move(error.text)) {}

    bool is_ok() const { return !failed_; }
    explicit operator bool() const { return is_ok(); }
    const std::string& error() const { return error_; }

private:
    bool failed_ = false;
    std::string error_;
};

using Status = Result<void>;
