#pragma once
// Session descriptions (RFC 4566) as the RTSP client and the server need
// them: media sections with codec, clock rate, format parameters and
// control URLs resolved to absolute ones.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/RangeHeader.h"
#include "media/TextUtil.h"

namespace media {

using FormatParameters = std::map<std::string, std::string, CaseInsensitiveLess>;

struct SdpTrack {
  std::string medium;          // "video", "audio", "application", ...
  std::uint16_t port = 0;
  std::string protocol;        // "RTP/AVP"
  int payloadType = -1;        // the first format of the m= line
  std::string codecName;       // upper case: "H264", "MPEG4-GENERIC", "PCMU"
  unsigned clockRate = 0;      // RTP timestamp frequency in Hz
  unsigned channels = 1;
  FormatParameters fmtp;       // a=fmtp of the payload type, names ignoring case
  std::string fmtpText;        // the same, as written after the payload type
  std::string controlAttribute;  // a=control as written
  std::string controlUrl;      // resolved, absolute
  unsigned bandwidthKbps = 0;  // b=AS
  std::string connection;      // c= value
  std::optional<RangeHeader> range;
  std::vector<std::string> otherAttributes;  // "name:value" or "name", in order

  // A format parameter's value, "" when absent.
  std::string fmtpValue(std::string_view name) const;
};

struct SdpSession {
  std::string origin;          // o= value
  std::string name;            // s= value
  std::string info;            // i= value
  std::string connection;      // c= value
  unsigned bandwidthKbps = 0;
  std::string controlAttribute;
  std::string controlUrl;      // aggregate URL: resolved a=control, else the base
  std::optional<RangeHeader> range;  // session-level a=range
  std::vector<std::string> otherAttributes;
  std::vector<SdpTrack> tracks;

  // npt play range from the session's range, else the widest track range.
  double playStartTime() const;
  double playEndTime() const;
  double duration() const { return playEndTime() - playStartTime(); }
  // Absolute (clock) range, "" when the SDP gives none.
  std::string absoluteStartTime() const;
  std::string absoluteEndTime() const;
};

// Parses `text`; `baseUrl` is the Content-Base, else the Content-Location,
// else the request URL of the DESCRIBE. Bad lines are skipped; nullopt only
// when the text has no "v=" line or a media line is malformed.
std::optional<SdpSession> parseSdp(std::string_view text, std::string const& baseUrl);

// Absolute control stays, "*" or "" gives the base, anything else is
// appended to the base with exactly one "/" between.
std::string resolveControlUrl(std::string const& base, std::string_view control);

// Clock rate and channels of the static RTP payload types (RFC 3551).
bool staticPayloadFormat(int payloadType, std::string& codec, unsigned& clockRate, unsigned& channels);

}  // namespace media
