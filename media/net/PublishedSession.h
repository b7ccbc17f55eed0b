#pragma once
// A stream published on the RTSP server under a name, with its tracks in
// SDP order. The server keeps the count of client sessions attached to it
// and deletes an unlisted session only once that count is 0.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "media/net/PublishedTrack.h"

namespace media {

class PublishedSession {
 public:
  explicit PublishedSession(std::string streamName) : streamName_(std::move(streamName)) {}
  virtual ~PublishedSession() = default;
  PublishedSession(PublishedSession const&) = delete;
  PublishedSession& operator=(PublishedSession const&) = delete;

  std::string const& streamName() const { return streamName_; }
  // The SDP of a viewer's DESCRIBE; "" while there is nothing to offer.
  virtual std::string sdpDescription() = 0;

  std::size_t trackCount() const { return tracks_.size(); }
  PublishedTrack* track(std::size_t index) const { return tracks_[index].get(); }
  PublishedTrack* findTrack(std::string const& trackId) const;

  // Client sessions attached to this session; maintained by the server.
  unsigned referenceCount() const { return referenceCount_; }
  void incrementReferenceCount() { ++referenceCount_; }
  void decrementReferenceCount() { if (referenceCount_ > 0) --referenceCount_; }

 protected:
  void addTrack(std::unique_ptr<PublishedTrack> track) { tracks_.push_back(std::move(track)); }
  // Only while no client session uses a track.
  void clearTracks() { tracks_.clear(); }
  std::vector<std::unique_ptr<PublishedTrack>> const& tracks() const { return tracks_; }

 private:
  std::string streamName_;
  std::vector<std::unique_ptr<PublishedTrack>> tracks_;
  unsigned referenceCount_ = 0;
};

}  // namespace media
