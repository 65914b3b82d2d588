#pragma once

#include <stdexcept>
#include <string>

namespace ombrel::crypto {

// Every failed decryption, unwrap or format check of the encryption layer. what() is the text form.
class CryptoFailure : public std::runtime_error {
 public:
  explicit CryptoFailure(std::string message);
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

class WrongPassphrase : public CryptoFailure {
 public:
  WrongPassphrase();
};

class InvalidRecoveryKey : public CryptoFailure {
 public:
  explicit InvalidRecoveryKey(std::string message);
};

class KdfMemoryUnavailable : public CryptoFailure {
 public:
  KdfMemoryUnavailable();
};

// Use of library keys after they were disposed: a misuse of the program, not a cryptographic failure.
class LibraryKeysDisposed : public std::logic_error {
 public:
  LibraryKeysDisposed();
  std::string message() const { return what(); }
};

}  // namespace ombrel::crypto
