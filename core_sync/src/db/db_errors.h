#pragma once

#include <exception>
#include <stdexcept>
#include <string>

#include "core_storage/src/common/store_errors.h"

namespace ombrel::sync::db {

// Base of the errors of the local index. what() is the text form, message() the bare message.
class DbError : public std::runtime_error {
 public:
  DbError(const std::string& textForm, std::string message)
      : std::runtime_error(textForm), message_(std::move(message)) {}
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

// An SQLite failure. The message never carries bound values or row contents: it is SQLite's generic
// text for the code, or the compiler's text for statements that are constants of the program.
class SqliteException : public DbError {
 public:
  SqliteException(int extendedCode, std::string message);
  int extendedCode() const { return extendedCode_; }
  int primaryCode() const { return extendedCode_ & 0xff; }

 private:
  int extendedCode_;
};

// Every use of the index while none is bound (the library is locked).
class LocalIndexClosed : public DbError, public storage::ClassifiedError {
 public:
  LocalIndexClosed() : DbError("LocalIndexClosed", "") {}
  storage::KnownError knownError() const override { return {storage::KnownErrorKind::localIndexClosed, {}}; }
};

// True when the error is LocalIndexClosed: work that meets a locked library stops without a warning.
inline bool isIndexClosed(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const LocalIndexClosed&) {
    return true;
  } catch (...) {
    return false;
  }
}

// No index can be opened in this state; the message says why.
class IndexUnavailable : public DbError, public storage::ClassifiedError {
 public:
  explicit IndexUnavailable(const std::string& message)
      : DbError("IndexUnavailable(" + message + ")", message) {}
  storage::KnownError knownError() const override { return {storage::KnownErrorKind::indexUnavailable, {}}; }
};

// A NOT NULL column read as NULL (or missing) while mapping a result row.
class UnexpectedNull : public DbError {
 public:
  UnexpectedNull() : DbError("UnexpectedNull: a value that must be present is null", "") {}
};

// A stored value that does not convert to the column's type (type error or unreadable integer).
class ConversionError : public DbError {
 public:
  enum class Kind { type, format };
  ConversionError(Kind kind, const std::string& column);
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// A joined read asked for a table that has no row in that result.
class UsageError : public DbError {
 public:
  explicit UsageError(const std::string& message) : DbError("UsageError: " + message, message) {}
};

// A state check that failed (migration checks and the like).
class StateError : public DbError {
 public:
  explicit StateError(const std::string& message) : DbError("StateError: " + message, message) {}
};

}  // namespace ombrel::sync::db
