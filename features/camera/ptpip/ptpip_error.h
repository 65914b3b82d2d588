#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace ombrel::camera {

// A failure of the PTP/IP client: a user sentence, a short kind and, when the camera answered an operation
// with an error, its 16-bit response code.
class PtpIpError : public std::exception {
 public:
  PtpIpError(std::string message, std::string kind, std::optional<uint16_t> code = std::nullopt);

  const std::string& message() const { return message_; }
  const std::string& kind() const { return kind_; }
  std::optional<uint16_t> code() const { return code_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string message_;
  std::string kind_;
  std::optional<uint16_t> code_;
  std::string text_;
};

// The error a response code other than OK stands for.
PtpIpError ptpResponseError(uint16_t code);

namespace ptp_texts {
inline constexpr const char* kUnreachable = "The camera did not answer on its network.";
inline constexpr const char* kClosed = "The connection is closed.";
inline constexpr const char* kCameraClosed = "The camera closed the connection.";
inline constexpr const char* kBroke = "The connection to the camera broke.";
inline constexpr const char* kTimeout = "The camera stopped answering.";
inline constexpr const char* kProtocol = "The camera sent a packet this client does not understand.";
inline constexpr const char* kTooLarge = "The camera sent more than a packet may hold.";
inline constexpr const char* kCancelled = "The camera cancelled the transfer.";
inline constexpr const char* kRefused =
    "The camera turned the connection down. Confirm it on the camera, or pair this device in its menu.";
inline constexpr const char* kBusy = "The camera is busy.";
inline constexpr const char* kFailed = "The camera turned the connection down.";
inline constexpr const char* kShort = "The camera sent fewer bytes than it announced.";
}  // namespace ptp_texts

}  // namespace ombrel::camera
