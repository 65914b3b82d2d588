/*
 * Holds an optional file name behind one owning pointer, where null means no name and an empty
 * string is still a name. Copies allocate a string of their own, while moves hand the pointer over
 * and leave the source without a name. Conversions to and from an optional string, and comparisons
 * with names, nullopt and texts, let callers treat it as the optional it stands in for.
 */
#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace ombrel {

// A grid row's file name, read as a std::optional<std::string> reads. Only plain files carry one, so the
// row holds a pointer (8 bytes) where an optional string took 40: a search's 900,000 rows hold 29 MB less.
class EntryName {
 public:
  EntryName() noexcept = default;
  EntryName(std::nullopt_t) noexcept {}
  EntryName(std::string name) : name_(std::make_unique<const std::string>(std::move(name))) {}
  // A literal would otherwise need two user-defined conversions, to std::string and then to this,
  // which an implicit conversion doesn't allow.
  EntryName(const char* name) : EntryName(std::string(name)) {}
  EntryName(const std::optional<std::string>& name) {
    if (name) name_ = std::make_unique<const std::string>(*name);
  }
  EntryName(const EntryName& other) : EntryName(other.optional()) {}
  EntryName(EntryName&&) noexcept = default;
  EntryName& operator=(const EntryName& other) {
    // The held string is const, so a new one replaces it instead of being written over. It is made
    // before the old one is freed, so a failed allocation leaves this name as it was.
    if (this != &other) name_ = other.name_ ? std::make_unique<const std::string>(*other.name_) : nullptr;
    return *this;
  }
  EntryName& operator=(EntryName&&) noexcept = default;
  EntryName& operator=(std::nullopt_t) noexcept {
    name_.reset();
    return *this;
  }

  bool has_value() const noexcept { return name_ != nullptr; }
  explicit operator bool() const noexcept { return has_value(); }
  // Only with a name, as for an optional.
  const std::string& operator*() const noexcept { return *name_; }
  const std::string* operator->() const noexcept { return name_.get(); }
  std::string value_or(std::string other) const { return name_ ? *name_ : std::move(other); }
  std::optional<std::string> optional() const {
    return name_ ? std::optional<std::string>(*name_) : std::nullopt;
  }
  operator std::optional<std::string>() const { return optional(); }

  friend bool operator==(const EntryName& a, const EntryName& b) noexcept {
    // `*a == *b` is reached only when both have a name; two without one are equal.
    return a.has_value() == b.has_value() && (!a || *a == *b);
  }
  friend bool operator==(const EntryName& a, std::nullopt_t) noexcept { return !a; }
  template <class T>
  requires(!std::same_as<T, EntryName> && std::convertible_to<const T&, std::string_view>) friend bool
  operator==(const EntryName& a, const T& b) noexcept {
    // No name differs from every text, "" included.
    return a && std::string_view(*a) == std::string_view(b);
  }
  friend std::ostream& operator<<(std::ostream& out, const EntryName& name) {
    return name ? out << '"' << *name << '"' : out << "no name";
  }

 private:
  std::unique_ptr<const std::string> name_;
};

}  // namespace ombrel
