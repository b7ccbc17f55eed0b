/*
 * Reads and writes the RTP-Info value. Commas split entries only where a new url= follows, each
 * entry splits on ';' into key=value pairs, and only url, seq and rtptime are kept. Parsing is all
 * or nothing: one bad entry rejects the whole value.
 */
#include "media/RtpInfoHeader.h"

#include "media/TextUtil.h"

namespace media {

namespace {

// Entries are separated by "," but a URL may contain one; a new entry
// starts only where "url=" follows the comma.
std::vector<std::string_view> splitEntries(std::string_view value) {
  std::vector<std::string_view> entries;
  std::size_t start = 0;
  for (std::size_t i = value.find(','); i != std::string_view::npos; i = value.find(',', i + 1)) {
    if (startsWithIgnoreCase(trim(value.substr(i + 1)), "url=")) {
      entries.push_back(trim(value.substr(start, i - start)));
      start = i + 1;
    }
  }
  entries.push_back(trim(value.substr(start)));
  return entries;
}

}  // namespace

std::optional<RtpInfoHeader> RtpInfoHeader::parse(std::string_view value) {
  RtpInfoHeader header;
  for (auto text : splitEntries(value)) {
    // An empty piece, such as the one before a leading comma, is skipped rather than rejected.
    if (text.empty()) continue;
    RtpInfoEntry entry;
    for (auto part : split(text, ';')) {
      auto eq = part.find('=');
      // Parts without '=' and unknown keys are ignored.
      if (eq == std::string_view::npos) continue;
      std::string_view key = trim(part.substr(0, eq));
      std::string_view val = trim(part.substr(eq + 1));
      if (equalsIgnoreCase(key, "url")) {
        entry.url = std::string(unquote(val));
      } else if (equalsIgnoreCase(key, "seq")) {
        auto seq = parseUnsigned(val, 65535);
        // A seq that is not a number or is above 65535 rejects the whole header; rtptime likewise
        // over 32 bits.
        if (!seq) return std::nullopt;
        entry.seq = static_cast<std::uint16_t>(*seq);
      } else if (equalsIgnoreCase(key, "rtptime")) {
        auto time = parseUnsigned(val, UINT32_MAX);
        if (!time) return std::nullopt;
        entry.rtptime = static_cast<std::uint32_t>(*time);
      }
    }
    if (entry.url.empty()) return std::nullopt;
    header.entries.push_back(std::move(entry));
  }
  // An empty or all-blank value gives nullopt, not an empty header.
  if (header.entries.empty()) return std::nullopt;
  return header;
}

std::string RtpInfoHeader::serialise() const {
  std::string out;
  for (auto const& entry : entries) {
    if (!out.empty()) out += ",";
    // The url is written unquoted, even if it was quoted when parsed.
    out += "url=" + entry.url;
    if (entry.seq) out += ";seq=" + std::to_string(*entry.seq);
    if (entry.rtptime) out += ";rtptime=" + std::to_string(*entry.rtptime);
  }
  return out;
}

}  // namespace media
