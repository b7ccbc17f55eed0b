/*
 * Big-endian integer helpers. Reads take the first byte as the most significant, appends push
 * bytes in the same order, and the wider forms are built from the narrower ones.
 */
#pragma once
#include <cstdint>
#include <vector>

namespace media {

// Network byte order reads and writes for packet code.
inline uint16_t readU16(uint8_t const* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
// Each byte is widened to uint32_t before shifting, so the top byte never passes through signed
// int. For example, 12 34 56 78 gives 0x12345678.
inline uint32_t readU32(uint8_t const* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
// The high four bytes come first and form the upper half of the result.
inline uint64_t readU64(uint8_t const* p) { return (uint64_t{readU32(p)} << 32) | readU32(p + 4); }

inline void appendU8(std::vector<uint8_t>& out, uint8_t v) { out.push_back(v); }
inline void appendU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
// Only the low 24 bits are written: 0x010203 appends 01 02 03, and anything above bit 23 is
// dropped.
inline void appendU24(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
inline void appendU32(std::vector<uint8_t>& out, uint32_t v) {
  appendU16(out, static_cast<uint16_t>(v >> 16));
  appendU16(out, static_cast<uint16_t>(v));
}
inline void appendU64(std::vector<uint8_t>& out, uint64_t v) {
  appendU32(out, static_cast<uint32_t>(v >> 32));
  appendU32(out, static_cast<uint32_t>(v));
}

}  // namespace media
