/*
 * Builds the errors of the PTP/IP client and sorts the camera's response codes into a few kinds
 * with a readable message. The number stays in the error, where its presence tells a camera's
 * answer from a connection failure.
 */
#include "features/camera/ptpip/ptpip_error.h"

#include <cstdio>

namespace ombrel::camera {

PtpIpError::PtpIpError(std::string message, std::string kind, std::optional<uint16_t> code)
    : message_(std::move(message)), kind_(std::move(kind)), code_(code) {
  // Reads the members, since the parameters were moved from. A busy camera gives "PtpIpError(busy,
  // 0x2019): The camera is busy."
  text_ = "PtpIpError(" + kind_;
  if (code_) {
    char hex[16];
    std::snprintf(hex, sizeof hex, ", 0x%04x", static_cast<unsigned>(*code_));
    text_ += hex;
  }
  text_ += "): " + message_;
}

// Expects a code the caller has already found to be a failure; unlisted ones become the kind
// "camera".
PtpIpError ptpResponseError(uint16_t code) {
  auto error = [code](const char* kind, const char* message) { return PtpIpError(message, kind, code); };
  switch (code) {
    case 0x2003:
      return error("closed", "The camera has no open session.");
    case 0x2005:
    case 0x2006:
    case 0x2014:
      return error("unsupported", "The camera does not offer this.");
    case 0x2007:
    case 0x201F:
      return error("cancelled", "The camera stopped the transfer.");
    case 0x2008:
    case 0x2013:
      return error("no_card", "The card is not available.");
    case 0x2009:
    case 0x201A:
      return error("gone", "The object is no longer on the card.");
    case 0x200D:
    case 0x200E:
    case 0x200F:
    case 0x2012:
      return error("protected", "The camera does not allow this; the object or the card is protected.");
    case 0x2019:
      return error("busy", "The camera is busy.");
    default:
      return error("camera", "The camera answered with an error.");
  }
}

}  // namespace ombrel::camera
