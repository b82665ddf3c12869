/*
 * Serialises the resource property list in little-endian order. A header of version, reserved word
 * and property count comes first, then twelve properties, each written by PiplWriter::property
 * with its data made by the small helpers. Names, version and flags come from effect_identity.h,
 * so the resource matches what global setup reports.
 */
#include "host/pipl.h"

#include <cstring>
#include <string>

#include "host/effect_identity.h"

namespace stratova {

namespace {

class PiplWriter {
 public:
  // The low byte goes first, so 1 becomes 01 00.
  void u16(uint16_t v) { bytes_.insert(bytes_.end(), {uint8_t(v), uint8_t(v >> 8)}); }
  void u32(uint32_t v) {
    bytes_.insert(bytes_.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
  }
  // A four-character code, stored little-endian: its bytes reversed.
  void code(const char* c) {
    // "kind" is written as the bytes d, n, i, k.
    const char reversed[4] = {c[3], c[2], c[1], c[0]};
    append(reversed, 4);
  }
  // One property of vendor "8BIM": key, identifier 0, data length, data padded to a multiple of 4.
  void property(const char* key, const std::vector<uint8_t>& data) {
    code("8BIM");
    code(key);
    u32(0);
    u32(static_cast<uint32_t>(data.size()));
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    // Pads to the next multiple of 4: 2 data bytes get 2 zeros and 12 get none.
    bytes_.insert(bytes_.end(), (4 - data.size() % 4) % 4, 0);
  }
  std::vector<uint8_t> take() { return std::move(bytes_); }

 private:
  void append(const char* p, size_t n) { bytes_.insert(bytes_.end(), p, p + n); }
  std::vector<uint8_t> bytes_;
};

std::vector<uint8_t> le32(uint32_t v) {
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}
std::vector<uint8_t> versionPair(uint16_t major, uint16_t minor) {
  return {uint8_t(major), uint8_t(major >> 8), uint8_t(minor), uint8_t(minor >> 8)};
}
std::vector<uint8_t> reversedCode(const char* c) {
  return {uint8_t(c[3]), uint8_t(c[2]), uint8_t(c[1]), uint8_t(c[0])};
}
// A length-prefixed string, zero-padded to `size` bytes.
std::vector<uint8_t> pascalString(const char* s, size_t size) {
  // s must have at most size - 1 characters. For example, "Stratova" in 12 bytes is the length 8,
  // then eight characters, then three zeros.
  std::vector<uint8_t> data(size, 0);
  const size_t n = std::strlen(s);
  data[0] = static_cast<uint8_t>(n);
  std::memcpy(data.data() + 1, s, n);
  return data;
}
std::vector<uint8_t> zeroPadded(const char* s, size_t size) {
  std::vector<uint8_t> data(size, 0);
  // There is no length byte: "EffectMain" fills 10 of the 12 bytes and two zeros follow, so s must
  // fit in size.
  std::memcpy(data.data(), s, std::strlen(s));
  return data;
}

}  // namespace

std::vector<uint8_t> buildPiplBytes() {
  PiplWriter w;
  w.u16(1);   // version
  w.u32(0);   // reserved
  // This count must equal the number of property calls below.
  w.u32(12);  // property count
  w.property("kind", reversedCode("eFKT"));
  w.property("name", pascalString(kEffectName, 12));
  w.property("catg", pascalString(kEffectCategory, 12));
  w.property("8664", zeroPadded(kEntryPointName, 12));
  w.property("ePVR", versionPair(2, 0));
  w.property("eSVR", versionPair(13, 28));
  w.property("eVER", le32(kEffectVersion));
  w.property("eINF", {0, 0});
  w.property("eGLO", le32(static_cast<uint32_t>(kOutFlags)));
  w.property("eGL2", le32(static_cast<uint32_t>(kOutFlags2)));
  w.property("eMNA", pascalString(kEffectMatchName, 16));
  w.property("aeFL", le32(8));
  return w.take();
}

}  // namespace stratova
