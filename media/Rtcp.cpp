/*
 * Parses compound RTCP into RtcpCompound and writes SR, RR, SDES and BYE packets, plus NTP time
 * conversions. parseRtcpCompound walks the packets by their length fields, strips padding and
 * hands each body to a per-type reader that appends to the compound. The first malformed packet
 * stops the walk with an error, keeping whatever was read before it. The append functions write a
 * header whose word count matches the body they build, capping each list at 31 entries because the
 * count field has five bits.
 */
#include "media/Rtcp.h"

#include <algorithm>

#include "media/ByteOrder.h"

namespace media {

namespace {

constexpr uint8_t kVersion = 2;
constexpr size_t kHeaderSize = 4;
constexpr size_t kReportBlockSize = 24;
constexpr size_t kSenderInfoSize = 24;  // SSRC, NTP, RTP time, counts
constexpr size_t kMaxCount = 31;
// Seconds from the NTP epoch to the Unix epoch.
constexpr int64_t kNtpToUnixSeconds = 2208988800LL;

RtcpReportBlock readReportBlock(uint8_t const* p) {
  RtcpReportBlock block;
  block.ssrc = readU32(p);
  block.fractionLost = p[4];
  uint32_t lost = (uint32_t{p[5]} << 16) | (uint32_t{p[6]} << 8) | p[7];
  // A 24-bit field of 0xFFFFFF reads as -1.
  if (lost & 0x800000) lost |= 0xFF000000;  // sign of the 24-bit field
  block.cumulativeLost = static_cast<int32_t>(lost);
  block.highestSequence = readU32(p + 8);
  block.jitter = readU32(p + 12);
  block.lastSenderReport = readU32(p + 16);
  block.delaySinceLastSenderReport = readU32(p + 20);
  return block;
}

std::vector<RtcpReportBlock> readReportBlocks(uint8_t const* p, size_t count) {
  std::vector<RtcpReportBlock> blocks;
  blocks.reserve(count);
  for (size_t i = 0; i < count; ++i) blocks.push_back(readReportBlock(p + i * kReportBlockSize));
  return blocks;
}

// One packet's body, without header and padding.
struct PacketView {
  uint8_t type;
  size_t count;
  uint8_t const* body;
  size_t bodySize;
};

bool readSenderReport(PacketView const& v, RtcpCompound& out) {
  // The count promises that many blocks after the sender info; a shorter body makes the packet
  // malformed.
  if (v.bodySize < kSenderInfoSize + v.count * kReportBlockSize) return false;
  RtcpSenderReport sr;
  sr.ssrc = readU32(v.body);
  sr.ntpTimestamp = readU64(v.body + 4);
  sr.rtpTimestamp = readU32(v.body + 12);
  sr.packetCount = readU32(v.body + 16);
  sr.octetCount = readU32(v.body + 20);
  sr.blocks = readReportBlocks(v.body + kSenderInfoSize, v.count);
  out.senderReports.push_back(std::move(sr));
  return true;
}

bool readReceiverReport(PacketView const& v, RtcpCompound& out) {
  // Four bytes of reporter SSRC come before the blocks.
  if (v.bodySize < 4 + v.count * kReportBlockSize) return false;
  RtcpReceiverReport rr;
  rr.ssrc = readU32(v.body);
  rr.blocks = readReportBlocks(v.body + 4, v.count);
  out.receiverReports.push_back(std::move(rr));
  return true;
}

// Reads one chunk at offset; leaves offset on the next 32-bit boundary.
bool readSdesChunk(PacketView const& v, size_t& offset, RtcpSdesChunk& chunk) {
  if (v.bodySize - offset < 4) return false;
  chunk.ssrc = readU32(v.body + offset);
  offset += 4;
  for (;;) {
    if (offset >= v.bodySize) return false;  // no END item
    uint8_t const type = v.body[offset];
    if (type == 0) break;
    if (v.bodySize - offset < 2) return false;
    size_t const length = v.body[offset + 1];
    if (v.bodySize - offset - 2 < length) return false;
    chunk.items.push_back({type, std::string(reinterpret_cast<char const*>(v.body + offset + 2), length)});
    offset += 2 + length;
  }
  // Items ending at offset 11 give 12, and at offset 12 give 16, because the END byte itself needs
  // room.
  offset = (offset + 4) & ~size_t{3};  // END byte, then zero fill to the boundary
  // Fails when the fill would run past the body.
  return offset <= v.bodySize;
}

bool readSourceDescription(PacketView const& v, RtcpCompound& out) {
  size_t offset = 0;
  for (size_t i = 0; i < v.count; ++i) {
    RtcpSdesChunk chunk;
    if (!readSdesChunk(v, offset, chunk)) return false;
    out.sdesChunks.push_back(std::move(chunk));
  }
  return true;
}

bool readBye(PacketView const& v, RtcpCompound& out) {
  if (v.bodySize < v.count * 4) return false;
  RtcpBye bye;
  for (size_t i = 0; i < v.count; ++i) bye.ssrcs.push_back(readU32(v.body + i * 4));
  size_t const offset = v.count * 4;
  // Bytes after the SSRC list hold an optional reason, a length byte then text; a length that
  // overruns the body is malformed.
  if (offset < v.bodySize) {
    size_t const length = v.body[offset];
    if (v.bodySize - offset - 1 < length) return false;
    bye.reason.assign(reinterpret_cast<char const*>(v.body + offset + 1), length);
  }
  out.byes.push_back(std::move(bye));
  return true;
}

bool readPacket(PacketView const& v, RtcpCompound& out) {
  switch (v.type) {
    case kRtcpSenderReport: return readSenderReport(v, out);
    case kRtcpReceiverReport: return readReceiverReport(v, out);
    case kRtcpSourceDescription: return readSourceDescription(v, out);
    case kRtcpBye: return readBye(v, out);
    // Other packet types are counted and skipped, not rejected.
    default: ++out.otherPackets; return true;
  }
}

void appendHeader(std::vector<uint8_t>& out, size_t count, uint8_t type, size_t bodySize) {
  appendU8(out, static_cast<uint8_t>((kVersion << 6) | (count & 0x1F)));
  appendU8(out, type);
  // The length field counts 32-bit words minus one: an RR with one block has 28 body bytes plus
  // the 4-byte header, giving 7.
  appendU16(out, static_cast<uint16_t>((kHeaderSize + bodySize) / 4 - 1));
}

void appendReportBlock(std::vector<uint8_t>& out, RtcpReportBlock const& block) {
  appendU32(out, block.ssrc);
  appendU8(out, block.fractionLost);
  int32_t const lost = std::clamp<int32_t>(block.cumulativeLost, -0x800000, 0x7FFFFF);
  // Two's complement cut to 24 bits, so -1 is written as 0xFFFFFF.
  appendU24(out, static_cast<uint32_t>(lost) & 0xFFFFFF);
  appendU32(out, block.highestSequence);
  appendU32(out, block.jitter);
  appendU32(out, block.lastSenderReport);
  appendU32(out, block.delaySinceLastSenderReport);
}

}  // namespace

RtcpCompound parseRtcpCompound(uint8_t const* data, size_t size) {
  RtcpCompound out;
  if (data == nullptr || size == 0) {
    out.error = "empty RTCP packet";
    return out;
  }
  size_t offset = 0;
  while (offset < size) {
    uint8_t const* p = data + offset;
    size_t const remaining = size - offset;
    if (remaining < kHeaderSize) {
      out.error = "RTCP packet shorter than its header";
      return out;
    }
    if ((p[0] >> 6) != kVersion) {
      out.error = "RTCP version is not 2";
      return out;
    }
    // Words minus one, so a zero field is a 4-byte packet with an empty body.
    size_t const length = (size_t{readU16(p + 2)} + 1) * 4;
    if (length > remaining) {
      out.error = "RTCP length runs past the packet";
      return out;
    }
    size_t padding = 0;
    if (p[0] & 0x20) {
      // The padding count is the packet's last byte and includes itself; it may not reach into the
      // header.
      padding = p[length - 1];
      if (padding == 0 || padding > length - kHeaderSize) {
        out.error = "RTCP padding count is invalid";
        return out;
      }
    }
    // The body excludes padding; the count is the low five bits of the first byte.
    PacketView const view{p[1], size_t{p[0] & 0x1Fu}, p + kHeaderSize, length - kHeaderSize - padding};
    if (!readPacket(view, out)) {
      out.error = "RTCP packet of type " + std::to_string(view.type) + " is malformed";
      return out;
    }
    // Each declared length leads to the next packet; since every length fits the remainder, the
    // walk ends exactly at size or on an error.
    offset += length;
  }
  return out;
}

void appendSenderReport(std::vector<uint8_t>& out, RtcpSenderReport const& report) {
  // Blocks beyond 31 are dropped, since the count field cannot hold more.
  size_t const count = std::min(report.blocks.size(), kMaxCount);
  appendHeader(out, count, kRtcpSenderReport, kSenderInfoSize + count * kReportBlockSize);
  appendU32(out, report.ssrc);
  appendU64(out, report.ntpTimestamp);
  appendU32(out, report.rtpTimestamp);
  appendU32(out, report.packetCount);
  appendU32(out, report.octetCount);
  for (size_t i = 0; i < count; ++i) appendReportBlock(out, report.blocks[i]);
}

void appendReceiverReport(std::vector<uint8_t>& out, RtcpReceiverReport const& report) {
  size_t const count = std::min(report.blocks.size(), kMaxCount);
  appendHeader(out, count, kRtcpReceiverReport, 4 + count * kReportBlockSize);
  appendU32(out, report.ssrc);
  for (size_t i = 0; i < count; ++i) appendReportBlock(out, report.blocks[i]);
}

void appendSourceDescription(std::vector<uint8_t>& out, std::vector<RtcpSdesChunk> const& chunks) {
  size_t const count = std::min(chunks.size(), kMaxCount);
  std::vector<uint8_t> body;
  for (size_t i = 0; i < count; ++i) {
    appendU32(body, chunks[i].ssrc);
    for (RtcpSdesItem const& item : chunks[i].items) {
      // Text longer than 255 bytes is cut to fit the one-byte length.
      size_t const length = std::min<size_t>(item.text.size(), 255);
      appendU8(body, item.type);
      appendU8(body, static_cast<uint8_t>(length));
      body.insert(body.end(), item.text.begin(), item.text.begin() + static_cast<std::ptrdiff_t>(length));
    }
    // At least one zero is always written: an SSRC plus an 8-byte CNAME item is 14 bytes and gets
    // two zeros, while a chunk of exactly 12 bytes gets four.
    do body.push_back(0); while (body.size() % 4 != 0);  // END item and fill
  }
  appendHeader(out, count, kRtcpSourceDescription, body.size());
  out.insert(out.end(), body.begin(), body.end());
}

void appendBye(std::vector<uint8_t>& out, RtcpBye const& bye) {
  size_t const count = std::min(bye.ssrcs.size(), kMaxCount);
  std::vector<uint8_t> body;
  for (size_t i = 0; i < count; ++i) appendU32(body, bye.ssrcs[i]);
  // The reason is length-prefixed and zero-filled to a word boundary; without one, the body is
  // whole SSRCs and needs no fill.
  if (!bye.reason.empty()) {
    size_t const length = std::min<size_t>(bye.reason.size(), 255);
    appendU8(body, static_cast<uint8_t>(length));
    body.insert(body.end(), bye.reason.begin(), bye.reason.begin() + static_cast<std::ptrdiff_t>(length));
    while (body.size() % 4 != 0) body.push_back(0);
  }
  appendHeader(out, count, kRtcpBye, body.size());
  out.insert(out.end(), body.begin(), body.end());
}

std::vector<uint8_t> buildReceiverReport(uint32_t ourSsrc, std::vector<RtcpReportBlock> const& blocks,
                                         std::string const& cname) {
  std::vector<uint8_t> out;
  // The RR comes first, as a compound packet must start with a report, followed by an SDES chunk
  // with the CNAME under the same SSRC.
  appendReceiverReport(out, RtcpReceiverReport{ourSsrc, blocks});
  appendSourceDescription(out, {RtcpSdesChunk{ourSsrc, {RtcpSdesItem{kSdesCname, cname}}}});
  return out;
}

uint64_t toNtpTimestamp(timeval time) {
  // The seconds wrap modulo 2^32 to fit the 32-bit field.
  uint64_t const seconds = static_cast<uint64_t>(time.tv_sec + kNtpToUnixSeconds) & 0xFFFFFFFFu;
  // The fraction is in units of 2^-32: 500000 µs gives 0x80000000.
  uint64_t const fraction = (static_cast<uint64_t>(time.tv_usec) << 32) / 1000000u;
  return (seconds << 32) | (fraction & 0xFFFFFFFFu);
}

int64_t ntpToUnixMicros(uint64_t ntpTimestamp) {
  int64_t seconds = static_cast<int64_t>(ntpTimestamp >> 32);
  // NTP seconds wrap in 2036; values with the top bit clear belong to the next era.
  if ((seconds & 0x80000000LL) == 0) seconds += 0x100000000LL;
  // A 32-bit fraction times 10^6 fits in 64 bits; 0x80000000 converts back to 500000 µs.
  int64_t const micros = static_cast<int64_t>(((ntpTimestamp & 0xFFFFFFFFu) * 1000000u) >> 32);
  return (seconds - kNtpToUnixSeconds) * 1000000 + micros;
}

}  // namespace media
