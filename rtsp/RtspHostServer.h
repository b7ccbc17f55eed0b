#pragma once
// The host's RTSP server: the core server plus what the channel operations
// need: cutting the viewers of a stream and counting them.
#include <memory>

#include "media/net/RtspServer.h"

class RtspHostServer : public media::RtspServer {
 public:
  using RtspServer::RtspServer;

  // Closes the RTSP connections that created the client sessions watching
  // the stream (any session of that name, compared ignoring case). The
  // sessions themselves end later, by reclamation at the latest.
  void closeAllClientSocket(char const* streamName);
  // Client sessions attached to the stream published now under exactly
  // that name, whose creating SETUP named a track of it.
  int numServerMediaSessionClients(char const* streamName);

 protected:
  std::unique_ptr<media::ServerSession> createClientSession(std::uint32_t id, media::PublishedSession& published,
                                                            media::RtspServerConnection& creator,
                                                            media::RequestTarget const& target) override;
  void connectionClosing(media::RtspServerConnection& connection) override;
};
