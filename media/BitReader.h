/*
 * A bounds-checked cursor that reads bits, most significant first, from a byte buffer whose valid
 * length is given in bits.
 */
#pragma once
#include <cstddef>
#include <cstdint>

namespace media {

// Reads big-endian bit fields of up to 32 bits, never past the given limit.
class BitReader {
 public:
  BitReader(uint8_t const* data, size_t bitLimit) : data_(data), limit_(bitLimit) {}

  bool read(unsigned bits, uint32_t& value) {
    // Because position_ never passes limit_, limit_ - position_ cannot wrap. On failure nothing is
    // consumed and value is left unchanged.
    if (bits > 32 || limit_ - position_ < bits) return false;
    uint64_t v = 0;
    for (unsigned i = 0; i < bits; ++i, ++position_)
      v = (v << 1) | ((data_[position_ / 8] >> (7 - position_ % 8)) & 1u);
    value = static_cast<uint32_t>(v);
    return true;
  }
  bool skip(size_t bits) {
    if (limit_ - position_ < bits) return false;
    position_ += bits;
    return true;
  }
  size_t position() const { return position_; }
  size_t remaining() const { return limit_ - position_; }

 private:
  uint8_t const* data_;
  size_t limit_;
  size_t position_ = 0;
};

}  // namespace media
