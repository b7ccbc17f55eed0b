/*
 * Maps request URIs to a published stream and track, and builds the content base sent back to
 * viewers.
 */
#include "media/RequestTarget.h"

#include "media/RtspUrl.h"
#include "media/TextUtil.h"

namespace media {

RequestTarget resolveRequestTarget(std::string_view uri, std::function<bool(std::string const&)> const& isStream) {
  RequestTarget target;
  UrlSuffixes parts = splitUrlSuffixes(uri);
  target.preSuffix = parts.preSuffix;
  target.suffix = parts.suffix;
  std::string whole = parts.preSuffix.empty() ? parts.suffix : parts.preSuffix + "/" + parts.suffix;
  // The whole path wins: if "cam1/track1" is itself published it names a stream. Only otherwise
  // does "cam1" become the stream with track "track1". When neither is published, the name stays
  // empty.
  if (!whole.empty() && isStream(whole)) {
    target.streamName = whole;
  } else if (!parts.preSuffix.empty() && isStream(parts.preSuffix)) {
    target.streamName = parts.preSuffix;
    target.trackId = parts.suffix;
  }
  return target;
}

std::string contentBaseFor(std::string_view uri, std::string const& fallbackPrefix) {
  std::string base;
  if (startsWithIgnoreCase(uri, "rtsp://")) {
    auto parsed = RtspUrl::parse(uri);
    // A URL that fails to parse is used as written.
    base = parsed ? parsed->withoutCredentials() : std::string(uri);
  } else {
    base = fallbackPrefix;
    if (uri.empty() || uri.front() != '/') base += "/";
    base += std::string(uri);
  }
  if (base.empty() || base.back() != '/') base += "/";
  return base;
}

}  // namespace media
