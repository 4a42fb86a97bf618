#pragma once
// Errors travel as values carrying the exact failure text shown to the page or
// written to stderr.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace kelo {

struct Failure {
    std::string text;
};

template <class T>
class [[nodiscard]] Result {
  public:
    Result(T value) : state_(std::move(value)) {}
    Result(Failure failure) : state_(std::move(failure)) {}

    [[nodiscard]] bool ok() const { return std::holds_alternative<T>(state_); }
    [[nodiscard]] T& value() { return std::get<T>(state_); }
    [[nodiscard]] const T& value() const { return std::get<T>(state_); }
    [[nodiscard]] const std::string& error() const { return std::get<Failure>(state_).text; }

  private:
    std::variant<T, Failure> state_;
};

// Success or a failure text, for operations without a value.
class [[nodiscard]] Status {
  public:
    Status() = default;
    Status(Failure failure) : failure_(std::move(failure.text)) {}

    [[nodiscard]] bool ok() const { return !failure_.has_value(); }
    [[nodiscard]] const std::string& error() const { return *failure_; }

  private:
    std::optional<std::string> failure_;
};

}  // namespace kelo
