/*
 * Turns PTP/IP requests into little-endian bytes and received payloads back into values. A request
 * builder starts a PtpOut, which holds room for the length, appends the fields in wire order and
 * has finish write the total size in front. The dataset parsers move a PtpIn cursor over a payload
 * whose 8-byte length and type are already cut off. They have to read or skip the fields in their
 * exact order, because the cursor position is the only thing that tells one field from the next. A
 * payload that ends too early throws the protocol error through the parser, while an unreadable
 * date only gives an empty result.
 */
#include "features/camera/ptpip/ptpip_packets.h"

#include "core_base/src/utf16.h"
#include "features/camera/ptpip/ptpip_error.h"

namespace ombrel::camera {

namespace {

[[noreturn]] void protocolError() {
  throw PtpIpError(ptp_texts::kProtocol, "protocol");
}

int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The month is used as an index unchecked, so it must be 1 to 12. By the leap rule above, 2000
  // has a 29 February and 1900 has none.
  return month == 2 && leap ? 29 : kDays[month - 1];
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads `count` digits at `pos` as a number; false when any is no digit.
bool digitsAt(std::string_view text, size_t pos, size_t count, int& out) {
  if (pos + count > text.size()) return false;
  // When a later character is no digit, out keeps the part read so far, so it counts only after a
  // true.
  out = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (!isDigit(text[i])) return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

PtpOut::PtpOut(uint32_t type) {
  // Holds the place of the length, which is not known until the last field is in.
  u32(0);
  u32(type);
}

PtpOut& PtpOut::u16(uint16_t value) {
  bytes_.push_back(static_cast<uint8_t>(value));
  bytes_.push_back(static_cast<uint8_t>(value >> 8));
  return *this;
}

PtpOut& PtpOut::u32(uint32_t value) {
  size_t at = bytes_.size();
  bytes_.resize(at + 4);
  putUint32Le(bytes_.data() + at, value);
  return *this;
}

PtpOut& PtpOut::u64(uint64_t value) {
  // The low half goes first, which keeps the whole value little-endian.
  u32(static_cast<uint32_t>(value));
  return u32(static_cast<uint32_t>(value >> 32));
}

PtpOut& PtpOut::raw(ByteView bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

PtpOut& PtpOut::string(std::string_view utf8) {
  std::u16string units = toUtf16(utf8);
  // The count byte includes the terminator, so 254 units and a 0 give 255, the most it can hold.
  if (units.size() > 254) units.resize(254);
  if (units.empty()) {
    bytes_.push_back(0);
    return *this;
  }
  bytes_.push_back(static_cast<uint8_t>(units.size() + 1));
  for (char16_t unit : units)
    u16(static_cast<uint16_t>(unit));
  return u16(0);
}

Bytes PtpOut::finish() {
  // The length counts its own four bytes and the type: a packet without fields has length 8. The
  // bytes are then moved out, so the builder is spent after this call.
  putUint32Le(bytes_.data(), static_cast<uint32_t>(bytes_.size()));
  return std::move(bytes_);
}

void PtpIn::need(uint64_t count) const {
  // Compares with what is left instead of adding to the position, so a huge count cannot wrap. The
  // subtraction cannot go below zero, because the position moves only past bytes known to exist.
  if (count > data_.size() - pos_) protocolError();
}

uint16_t PtpIn::u16() {
  need(2);
  uint16_t value = static_cast<uint16_t>(data_[pos_] | data_[pos_ + 1] << 8);
  pos_ += 2;
  return value;
}

uint32_t PtpIn::u32() {
  need(4);
  uint32_t value = readUint32Le(data_.data() + pos_);
  pos_ += 4;
  return value;
}

uint64_t PtpIn::u64() {
  // Two statements fix the order of the reads; inside one expression the compiler could run either
  // call first.
  uint64_t low = u32();
  uint64_t high = u32();
  return low | high << 32;
}

std::vector<uint16_t> PtpIn::array16() {
  uint32_t count = u32();
  // Multiplied in 64 bits, since 0x80000000 * 2 would wrap to 0 in 32. Checking before the reserve
  // keeps a false count from allocating memory.
  need(uint64_t{count} * 2);
  std::vector<uint16_t> out;
  out.reserve(count);
  for (uint32_t i = 0; i < count; ++i)
    out.push_back(u16());
  return out;
}

std::vector<uint32_t> PtpIn::array32() {
  uint32_t count = u32();
  need(uint64_t{count} * 4);
  std::vector<uint32_t> out;
  out.reserve(count);
  for (uint32_t i = 0; i < count; ++i)
    out.push_back(u32());
  return out;
}

std::string PtpIn::string() {
  // Lets a dataset leave out its trailing strings; parseDeviceInfo relies on it for the serial
  // number.
  if (atEnd()) return {};
  size_t count = data_[pos_++];
  need(count * 2);
  std::u16string units;
  bool ended = false;
  // Reads on after the terminator so that the cursor lands behind all counted units, where the
  // next field starts.
  for (size_t i = 0; i < count; ++i) {
    auto unit = static_cast<char16_t>(u16());
    if (unit == 0) ended = true;
    if (!ended) units.push_back(unit);
  }
  return fromUtf16(units);
}

Bytes initCommandRequest(const std::vector<uint8_t>& guid16, std::string_view name) {
  PtpOut out(ptp::kInitCommandRequest);
  out.raw(guid16);
  // The name has no count byte here, unlike PtpOut::string; only the 0 unit after it marks its
  // end.
  for (char16_t unit : toUtf16(name))
    out.u16(static_cast<uint16_t>(unit));
  out.u16(0);
  out.u32(0x00010000);
  return out.finish();
}

Bytes initEventRequest(uint32_t connectionNumber) {
  return PtpOut(ptp::kInitEventRequest).u32(connectionNumber).finish();
}

Bytes operationRequest(uint16_t code, uint32_t transactionId, const std::vector<uint32_t>& params) {
  PtpOut out(ptp::kOperationRequest);
  out.u32(1).u16(code).u32(transactionId);
  for (size_t i = 0; i < params.size() && i < 5; ++i)
    out.u32(params[i]);
  return out.finish();
}

Bytes probeResponse() {
  return PtpOut(ptp::kProbeResponse).finish();
}

uint32_t nextPtpTransactionId(uint32_t current) {
  return current < 0xFFFFFFFEu ? current + 1 : 1;
}

std::vector<uint8_t> ptpGuid(const std::vector<int>& given) {
  std::vector<uint8_t> guid(16, 0);
  // Elements past the sixteenth are dropped.
  for (size_t i = 0; i < given.size() && i < 16; ++i)
    guid[i] = static_cast<uint8_t>(given[i] & 0xFF);
  return guid;
}

namespace {
std::string trimmed(const std::string& text) {
  auto first = text.find_first_not_of(" \t\r\n\f\v");
  // Text of nothing but whitespace ends here, before npos could be used as a start.
  if (first == std::string::npos) return {};
  auto last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}
}  // namespace

PtpDeviceInfo parseDeviceInfo(ByteView data) {
  PtpIn in(data);
  in.u16();     // StandardVersion
  in.u32();     // VendorExtensionID
  in.u16();     // VendorExtensionVersion
  in.string();  // VendorExtensionDesc
  in.u16();     // FunctionalMode
  PtpDeviceInfo info;
  for (uint16_t op : in.array16())
    info.operationsSupported.insert(op);
  // Four more 16-bit lists lie before the manufacturer; their lengths vary, so each must be parsed
  // to get past it.
  for (int skipped = 0; skipped < 4; ++skipped)
    in.array16();
  info.manufacturer = trimmed(in.string());
  info.model = trimmed(in.string());
  in.string();  // DeviceVersion
  info.serialNumber = trimmed(in.string());
  return info;
}

PtpObjectInfo parseObjectInfo(uint32_t handle, ByteView data) {
  PtpIn in(data);
  PtpObjectInfo info;
  info.handle = handle;
  in.u32();  // StorageID
  info.format = in.u16();
  in.u16();  // ProtectionStatus
  info.size = in.u32();
  in.u16();  // ThumbFormat
  for (int skipped = 0; skipped < 6; ++skipped)
    in.u32();
  info.parent = in.u32();
  in.u16();  // AssociationType
  in.u32();  // AssociationDesc
  in.u32();  // SequenceNumber
  info.fileName = in.string();
  // An empty or malformed date leaves captured unset and the rest of the object usable.
  info.captured = parsePtpDate(in.string());
  return info;
}

std::vector<uint32_t> parseUint32List(ByteView data) {
  PtpIn in(data);
  return in.array32();
}

std::optional<media::LocalDateTime> parsePtpDate(std::string_view text) {
  media::LocalDateTime out;
  if (!digitsAt(text, 0, 4, out.year) || !digitsAt(text, 4, 2, out.month) || !digitsAt(text, 6, 2, out.day))
    return std::nullopt;
  if (text.size() < 9 || text[8] != 'T') return std::nullopt;
  if (!digitsAt(text, 9, 2, out.hour) || !digitsAt(text, 11, 2, out.minute) ||
      !digitsAt(text, 13, 2, out.second))
    return std::nullopt;
  // The position right after "yyyyMMddTHHmmss", which is 15 characters long.
  size_t pos = 15;
  if (pos < text.size() && text[pos] == '.') {
    size_t start = ++pos;
    while (pos < text.size() && isDigit(text[pos]))
      ++pos;
    if (pos == start) return std::nullopt;
    // Cuts to three digits without rounding and pads on the right: ".5" becomes 500 and ".12345"
    // becomes 123. With one to three digits, stoi cannot fail.
    std::string millis(text.substr(start, std::min<size_t>(3, pos - start)));
    millis.resize(3, '0');
    out.millisecond = std::stoi(millis);
  }
  if (pos < text.size()) {
    if (text[pos] == 'Z') {
      ++pos;
    } else if (text[pos] == '+' || text[pos] == '-') {
      int ignored = 0;
      if (!digitsAt(text, pos + 1, 2, ignored)) return std::nullopt;
      // Steps over the sign and two hour digits, so both "+0130" and "-01:30" pass. The offset is
      // checked for digits only, not for its range.
      pos += 3;
      if (pos < text.size() && text[pos] == ':') ++pos;
      if (!digitsAt(text, pos, 2, ignored)) return std::nullopt;
      pos += 2;
    } else {
      return std::nullopt;
    }
  }
  if (pos != text.size()) return std::nullopt;
  // The month is tested before daysInMonth uses it as an index. digitsAt never gives a negative
  // number, so the time needs upper limits only.
  if (out.month < 1 || out.month > 12 || out.day < 1 || out.day > daysInMonth(out.year, out.month) ||
      out.hour > 23 || out.minute > 59 || out.second > 59)
    return std::nullopt;
  return out;
}

}  // namespace ombrel::camera
