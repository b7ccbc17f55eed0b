/*
 * Extends the core RTSP server with per-stream bookkeeping over its client sessions. Each session
 * is created as a HostClientSession that remembers the connection whose request made it.
 * connectionClosing clears those links as connections go away. That lets closeAllClientSocket and
 * numServerMediaSessionClients walk the sessions and follow each remaining link.
 */
#include "rtsp/RtspHostServer.h"

#include <vector>

#include "media/TextUtil.h"
#include "rtsp/HostClientSession.h"

std::unique_ptr<media::ServerSession> RtspHostServer::createClientSession(std::uint32_t id,
                                                                          media::PublishedSession& published,
                                                                          media::RtspServerConnection& creator,
                                                                          media::RequestTarget const& target) {
  // Every client session this server makes is a HostClientSession, which is why the walks below
  // static_cast each session to it.
  return std::make_unique<HostClientSession>(id, published, target.preSuffix, &creator);
}

void RtspHostServer::connectionClosing(media::RtspServerConnection& connection) {
  // No link may outlive the connection it points to.
  forEachClientSession([&](media::ServerSession& session) {
    auto& hosted = static_cast<HostClientSession&>(session);
    if (hosted.creatingConnection() == &connection) hosted.dropCreatingConnection();
  });
}

// Connections are gathered first and closed after the walk, so closing a socket does not act on
// sessions while they are being visited. Two sessions can share one connection and list it twice;
// the second open() check skips the copy already closed.
void RtspHostServer::closeAllClientSocket(char const* streamName) {
  if (!streamName) return;
  std::vector<media::RtspServerConnection*> closing;
  forEachClientSession([&](media::ServerSession& session) {
    auto& hosted = static_cast<HostClientSession&>(session);
    if (!media::equalsIgnoreCase(hosted.published().streamName(), streamName)) return;
    media::RtspServerConnection* connection = hosted.creatingConnection();
    if (connection && connection->open()) closing.push_back(connection);
    // The link is cleared even when the connection was already closed, so the session no longer
    // points at it.
    hosted.dropCreatingConnection();
  });
  for (media::RtspServerConnection* connection : closing) {
    if (connection->open()) closeConnectionSocket(*connection);
  }
}

// A session counts only when it belongs to the very object published now under that name and its
// recorded name matches ignoring case. Sessions of an earlier stream published under the same name
// therefore do not count.
int RtspHostServer::numServerMediaSessionClients(char const* streamName) {
  if (!streamName) return 0;
  media::PublishedSession* published = lookupPublishedSession(streamName);
  if (!published) return 0;
  int count = 0;
  forEachClientSession([&](media::ServerSession& session) {
    auto& hosted = static_cast<HostClientSession&>(session);
    if (&hosted.published() == published && media::equalsIgnoreCase(hosted.recordedStreamName(), streamName))
      ++count;
  });
  return count;
}
