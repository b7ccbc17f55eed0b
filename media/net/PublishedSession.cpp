/*
 * Returns the first track whose id matches exactly, or nullptr.
 */
#include "media/net/PublishedSession.h"

namespace media {

PublishedTrack* PublishedSession::findTrack(std::string const& trackId) const {
  for (auto const& track : tracks_)
    if (track->trackId() == trackId) return track.get();
  return nullptr;
}

}  // namespace media
