#pragma once

#include <compare>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace vorna::model {

// An optional value kept out of line: what std::optional offers, in the size of one pointer.
// For what most records leave absent (a server's TUN, WireGuard or SSH options, the blocks of
// the transports it does not use, the certificates few servers name): inline, they made every
// server several times the size of its usual content. A copy is a deep copy, as for
// std::optional; a moved-from holder is empty.
template <class T>
class Boxed {
 public:
  using value_type = T;

  constexpr Boxed() noexcept = default;
  constexpr Boxed(std::nullopt_t) noexcept {}
  Boxed(const T& value) : value_(std::make_unique<T>(value)) {}
  Boxed(T&& value) : value_(std::make_unique<T>(std::move(value))) {}
  Boxed(const std::optional<T>& value) {
    if (value) value_ = std::make_unique<T>(*value);
  }
  Boxed(std::optional<T>&& value) {
    if (value) value_ = std::make_unique<T>(std::move(*value));
  }

  Boxed(const Boxed& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
  Boxed(Boxed&& other) noexcept = default;
  Boxed& operator=(const Boxed& other) {
    if (this == &other) return *this;
    if (!other.value_) {
      value_.reset();
    } else if (value_) {
      *value_ = *other.value_;
    } else {
      value_ = std::make_unique<T>(*other.value_);
    }
    return *this;
  }
  Boxed& operator=(Boxed&& other) noexcept = default;
  Boxed& operator=(std::nullopt_t) noexcept {
    value_.reset();
    return *this;
  }
  template <class U = T>
    requires std::is_constructible_v<T, U&&> && std::is_assignable_v<T&, U&&> &&
             (!std::is_same_v<std::remove_cvref_t<U>, Boxed>) &&
             (!std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t>)
  Boxed& operator=(U&& value) {
    if (value_) {
      *value_ = std::forward<U>(value);
    } else {
      value_ = std::make_unique<T>(std::forward<U>(value));
    }
    return *this;
  }

  bool has_value() const noexcept { return value_ != nullptr; }
  explicit operator bool() const noexcept { return has_value(); }

  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  T&& operator*() && { return std::move(*value_); }
  T* operator->() { return value_.get(); }
  const T* operator->() const { return value_.get(); }

  T& value() & { return checked(); }
  const T& value() const& {
    if (!value_) throw std::bad_optional_access();
    return *value_;
  }
  T&& value() && { return std::move(checked()); }
  template <class U>
  T value_or(U&& fallback) const& {
    return value_ ? *value_ : static_cast<T>(std::forward<U>(fallback));
  }

  template <class... Args>
  T& emplace(Args&&... args) {
    value_ = std::make_unique<T>(std::forward<Args>(args)...);
    return *value_;
  }
  void reset() noexcept { value_.reset(); }
  void swap(Boxed& other) noexcept { value_.swap(other.value_); }

  friend bool operator==(const Boxed& a, const Boxed& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a.has_value() || *a == *b;
  }
  friend bool operator==(const Boxed& a, std::nullopt_t) noexcept { return !a.has_value(); }
  friend bool operator==(const Boxed& a, const T& b) { return a.has_value() && *a == b; }

 private:
  T& checked() {
    if (!value_) throw std::bad_optional_access();
    return *value_;
  }

  std::unique_ptr<T> value_;
};

}  // namespace vorna::model
