/*
 * Parses SDP text line by line into a session and its media tracks, supplies codec defaults for
 * static payload types, and resolves control URLs against a base. Until the first m= line,
 * attributes, c= and b= apply to the session; after it they apply to the most recent track. An m=
 * line takes codec defaults from kStaticFormats, and a later a=rtpmap or a=fmtp overrides them
 * only when it names that track's payload type. Control URLs are resolved after every line has
 * been read. The play-range helpers prefer the session's npt range and otherwise combine the
 * tracks' npt ranges.
 */
#include "media/Sdp.h"

#include <algorithm>

namespace media {

namespace {

struct StaticFormat {
  int payloadType;
  char const* codec;
  unsigned clockRate;
  unsigned channels;
};

// Rows are matched by linear search on payloadType; numbers absent from the table yield no
// default.
constexpr StaticFormat kStaticFormats[] = {
    {0, "PCMU", 8000, 1},   {3, "GSM", 8000, 1},    {4, "G723", 8000, 1},   {5, "DVI4", 8000, 1},
    {6, "DVI4", 16000, 1},  {7, "LPC", 8000, 1},    {8, "PCMA", 8000, 1},   {9, "G722", 8000, 1},
    {10, "L16", 44100, 2},  {11, "L16", 44100, 1},  {12, "QCELP", 8000, 1}, {13, "CN", 8000, 1},
    {14, "MPA", 90000, 1},  {15, "G728", 8000, 1},  {16, "DVI4", 11025, 1}, {17, "DVI4", 22050, 1},
    {18, "G729", 8000, 1},  {25, "CELB", 90000, 1}, {26, "JPEG", 90000, 1}, {28, "NV", 90000, 1},
    {31, "H261", 90000, 1}, {32, "MPV", 90000, 1},  {33, "MP2T", 90000, 1}, {34, "H263", 90000, 1},
};

bool isAbsoluteUrl(std::string_view text) { return text.find("://") != std::string_view::npos; }

// "a=name:value" split into name and value.
void splitAttribute(std::string_view attribute, std::string_view& name, std::string_view& value) {
  auto colon = attribute.find(':');
  name = trim(attribute.substr(0, colon));
  value = colon == std::string_view::npos ? std::string_view() : trim(attribute.substr(colon + 1));
}

// "96 H264/90000" yields 96 with rest "H264/90000". Values above 127 fail.
std::optional<int> leadingPayloadType(std::string_view value, std::string_view& rest) {
  auto space = value.find_first_of(" \t");
  auto number = parseUnsigned(value.substr(0, space), 127);
  if (!number) return std::nullopt;
  rest = space == std::string_view::npos ? std::string_view() : trim(value.substr(space));
  return static_cast<int>(*number);
}

// "video 5004/2 RTP/AVP 96 97" gives medium "video", port 5004 (the "/2" count is dropped),
// protocol "RTP/AVP" and payload type 96. Later formats are ignored. An unreadable format leaves
// -1. Fewer than three fields rejects the whole SDP.
bool parseMediaLine(std::string_view value, SdpTrack& track) {
  std::vector<std::string_view> fields;
  for (auto part : split(value, ' '))
    if (!part.empty()) fields.push_back(part);
  if (fields.size() < 3) return false;
  track.medium = std::string(fields[0]);
  auto port = parseUnsigned(fields[1].substr(0, fields[1].find('/')), 65535);
  if (!port) return false;
  track.port = static_cast<std::uint16_t>(*port);
  track.protocol = std::string(fields[2]);
  if (fields.size() > 3) {
    auto pt = parseUnsigned(fields[3], 127);
    if (pt) track.payloadType = static_cast<int>(*pt);
  }
  std::string codec;
  if (staticPayloadFormat(track.payloadType, codec, track.clockRate, track.channels)) track.codecName = codec;
  return true;
}

// "97 opus/48000/2" sets codec "OPUS", clock 48000 and channels 2. A channel count of 0 is
// ignored, and an rtpmap for a different payload type changes nothing.
void applyRtpmap(std::string_view value, SdpTrack& track) {
  std::string_view rest;
  auto pt = leadingPayloadType(value, rest);
  if (!pt || *pt != track.payloadType) return;
  auto parts = split(rest, '/');
  if (parts.empty() || parts[0].empty()) return;
  track.codecName = toUpper(parts[0]);
  if (parts.size() > 1)
    if (auto rate = parseUnsigned(parts[1], UINT32_MAX)) track.clockRate = static_cast<unsigned>(*rate);
  if (parts.size() > 2)
    if (auto channels = parseUnsigned(parts[2], 255); channels && *channels > 0)
      track.channels = static_cast<unsigned>(*channels);
}

// "96 a=1; b" gives fmtp {a: "1", b: ""} and keeps "a=1; b" verbatim in fmtpText. A repeated name
// keeps the last value.
void applyFmtp(std::string_view value, SdpTrack& track) {
  std::string_view rest;
  auto pt = leadingPayloadType(value, rest);
  if (!pt || *pt != track.payloadType) return;
  track.fmtpText = std::string(rest);
  for (auto part : split(rest, ';')) {
    if (part.empty()) continue;
    auto eq = part.find('=');
    std::string name(trim(part.substr(0, eq)));
    if (name.empty()) continue;
    track.fmtp[name] = eq == std::string_view::npos ? std::string() : std::string(trim(part.substr(eq + 1)));
  }
}

// Only the "AS" modifier is read; other b= modifiers leave kbps untouched.
void applyBandwidth(std::string_view value, unsigned& kbps) {
  auto colon = value.find(':');
  if (colon == std::string_view::npos || !equalsIgnoreCase(trim(value.substr(0, colon)), "AS")) return;
  if (auto number = parseUnsigned(trim(value.substr(colon + 1)), UINT32_MAX)) kbps = static_cast<unsigned>(*number);
}

// Unrecognised attributes are kept whole, name included, so they can be written back out in their
// original order.
void applyTrackAttribute(std::string_view attribute, SdpTrack& track) {
  std::string_view name, value;
  splitAttribute(attribute, name, value);
  if (equalsIgnoreCase(name, "rtpmap")) applyRtpmap(value, track);
  else if (equalsIgnoreCase(name, "fmtp")) applyFmtp(value, track);
  else if (equalsIgnoreCase(name, "control")) track.controlAttribute = std::string(value);
  else if (equalsIgnoreCase(name, "range")) track.range = RangeHeader::parse(value);
  else track.otherAttributes.emplace_back(attribute);
}

void applySessionAttribute(std::string_view attribute, SdpSession& session) {
  std::string_view name, value;
  splitAttribute(attribute, name, value);
  if (equalsIgnoreCase(name, "control")) session.controlAttribute = std::string(value);
  else if (equalsIgnoreCase(name, "range")) session.range = RangeHeader::parse(value);
  else session.otherAttributes.emplace_back(attribute);
}

// Splits on "\n" and strips one trailing "\r". The "<=" bound includes a final line that has no
// newline, and empty lines, including the one after a trailing newline, are dropped.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) out.push_back(line);
    start = end + 1;
  }
  return out;
}

}  // namespace

bool staticPayloadFormat(int payloadType, std::string& codec, unsigned& clockRate, unsigned& channels) {
  for (auto const& f : kStaticFormats)
    if (f.payloadType == payloadType) {
      codec = f.codec;
      clockRate = f.clockRate;
      channels = f.channels;
      return true;
    }
  return false;
}

std::string SdpTrack::fmtpValue(std::string_view name) const {
  auto it = fmtp.find(std::string(name));
  return it == fmtp.end() ? std::string() : it->second;
}

// The session's npt range wins. Otherwise the earliest npt start among tracks is used, so tracks
// starting at 2 and 5 give 2. With no npt range at all the result is 0.
double SdpSession::playStartTime() const {
  if (range && range->kind == RangeHeader::Kind::npt) return range->start;
  double start = 0;
  bool any = false;
  for (auto const& track : tracks)
    if (track.range && track.range->kind == RangeHeader::Kind::npt) {
      start = any ? std::min(start, track.range->start) : track.range->start;
      any = true;
    }
  return start;
}

// An open-ended range counts as end 0, and the largest track end is taken, never below 0.
double SdpSession::playEndTime() const {
  if (range && range->kind == RangeHeader::Kind::npt) return range->end.value_or(0);
  double end = 0;
  for (auto const& track : tracks)
    if (track.range && track.range->kind == RangeHeader::Kind::npt) end = std::max(end, track.range->end.value_or(0));
  return end;
}

std::string SdpSession::absoluteStartTime() const {
  return range && range->kind == RangeHeader::Kind::clock ? range->clockStart : std::string();
}

std::string SdpSession::absoluteEndTime() const {
  return range && range->kind == RangeHeader::Kind::clock ? range->clockEnd : std::string();
}

std::string resolveControlUrl(std::string const& base, std::string_view control) {
  if (isAbsoluteUrl(control)) return std::string(control);
  if (control.empty() || control == "*") return base;
  std::string out = base;
  bool baseSlash = !out.empty() && out.back() == '/';
  bool controlSlash = control.front() == '/';
  if (baseSlash && controlSlash) control.remove_prefix(1);
  else if (!baseSlash && !controlSlash) out += '/';
  return out + std::string(control);
}

std::optional<SdpSession> parseSdp(std::string_view text, std::string const& baseUrl) {
  SdpSession session;
  bool sawVersion = false;
  SdpTrack* track = nullptr;
  for (auto line : lines(text)) {
    // Only lines shaped "x=..." count; others are skipped without failing the parse.
    if (line.size() < 2 || line[1] != '=') continue;  // tolerated: not an SDP line
    char type = line[0];
    std::string_view value = trim(line.substr(2));
    if (type == 'v') {
      sawVersion = true;
    } else if (type == 'm') {
      SdpTrack next;
      if (!parseMediaLine(value, next)) return std::nullopt;
      session.tracks.push_back(std::move(next));
      // The track pointer is taken again after each push_back, because growing the vector can move
      // earlier tracks.
      track = &session.tracks.back();
    } else if (type == 'a') {
      if (track) applyTrackAttribute(value, *track);
      else applySessionAttribute(value, session);
    } else if (type == 'c') {
      (track ? track->connection : session.connection) = std::string(value);
    } else if (type == 'b') {
      // The kbps reference points at the current track's field or, before any m= line, at the
      // session's.
      applyBandwidth(value, track ? track->bandwidthKbps : session.bandwidthKbps);
    } else if (!track && type == 'o') {
      session.origin = std::string(value);
    } else if (!track && type == 's') {
      session.name = std::string(value);
    } else if (!track && type == 'i') {
      session.info = std::string(value);
    }
  }
  // Without a v= line the result is nullopt, even if tracks were parsed.
  if (!sawVersion) return std::nullopt;
  session.controlUrl = resolveControlUrl(baseUrl, session.controlAttribute);
  // Relative track controls hang off the base unless the session gave an
  // absolute URL of its own.
  std::string trackBase = isAbsoluteUrl(session.controlAttribute) ? session.controlAttribute : baseUrl;
  // A track control of "*" takes the session's resolved aggregate URL instead of the track base.
  for (auto& t : session.tracks)
    t.controlUrl = t.controlAttribute == "*" ? session.controlUrl : resolveControlUrl(trackBase, t.controlAttribute);
  return session;
}

}  // namespace media
