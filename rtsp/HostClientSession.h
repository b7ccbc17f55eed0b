#pragma once
// A viewer's client session as the host's server keeps it: besides the
// core's state, the stream name its creating SETUP named (the URL's
// pre-suffix) and the connection that SETUP came on, while it is open.
#include <string>

#include "media/net/ServerSession.h"

namespace media {
class RtspServerConnection;
}

class HostClientSession : public media::ServerSession {
 public:
  HostClientSession(std::uint32_t id, media::PublishedSession& published, std::string recordedStreamName,
                    media::RtspServerConnection* creatingConnection)
      : ServerSession(id, published),
        recordedStreamName_(std::move(recordedStreamName)),
        creatingConnection_(creatingConnection) {}

  std::string const& recordedStreamName() const { return recordedStreamName_; }
  media::RtspServerConnection* creatingConnection() const { return creatingConnection_; }
  void dropCreatingConnection() { creatingConnection_ = nullptr; }

 private:
  std::string recordedStreamName_;
  media::RtspServerConnection* creatingConnection_;
};
