// Feeds arbitrary bytes to the RTSP stream parser, whole and in two
// pieces, and to the header value parsers. Any crash, hang or sanitizer
// report is a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "media/AuthHeader.h"
#include "media/RangeHeader.h"
#include "media/RtpInfoHeader.h"
#include "media/RtspParser.h"
#include "media/RtspUrl.h"
#include "media/SessionHeader.h"
#include "media/TransportHeader.h"

namespace {

void drain(media::RtspStreamParser& parser) {
  media::RtspItem item;
  // Each ok consumes at least one byte, so this ends.
  while (parser.next(item) == media::ParseStatus::ok) {
    if (auto* request = std::get_if<media::RtspRequest>(&item)) (void)request->serialise();
    if (auto* response = std::get_if<media::RtspResponse>(&item)) (void)response->serialise();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  std::string_view text(reinterpret_cast<char const*>(data), size);
  media::ParseLimits limits;
  limits.maxHeaderBytes = 4096;
  limits.maxBodyBytes = 4096;

  media::RtspStreamParser whole(limits);
  whole.feed(text.data(), text.size());
  drain(whole);

  media::RtspStreamParser split(limits);
  std::size_t half = size / 2;
  split.feed(text.data(), half);
  drain(split);
  split.feed(text.data() + half, size - half);
  drain(split);

  (void)media::TransportHeader::parseList(text);
  (void)media::SessionHeader::parse(text);
  (void)media::RangeHeader::parse(text);
  (void)media::RtpInfoHeader::parse(text);
  if (auto auth = media::AuthHeader::parse(text)) (void)auth->serialise();
  if (auto url = media::RtspUrl::parse(text)) (void)url->withoutCredentials();
  (void)media::splitUrlSuffixes(text);
  return 0;
}
