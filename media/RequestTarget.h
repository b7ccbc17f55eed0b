#pragma once
// Which published stream and track an RTSP request URI names. Pure code.
#include <functional>
#include <string>
#include <string_view>

namespace media {

struct RequestTarget {
  std::string preSuffix;   // the path up to its last "/" ("cam1" for cam1/track1)
  std::string suffix;      // the rest ("track1")
  std::string streamName;  // "" when the path names nothing
  std::string trackId;     // "" for the stream as a whole (aggregate)
};

// A path that is a stream name as a whole names that stream; otherwise the
// pre-suffix is the stream and the suffix its track. `isStream` tells
// whether a stream of that name is published.
RequestTarget resolveRequestTarget(std::string_view uri, std::function<bool(std::string const&)> const& isStream);

// The base viewers resolve track controls against: the request URI without
// credentials and with one trailing "/". A bare path gets `fallbackPrefix`
// ("rtsp://host:port") in front.
std::string contentBaseFor(std::string_view uri, std::string const& fallbackPrefix);

}  // namespace media
