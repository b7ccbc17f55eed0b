#pragma once
// RTSP server core on an EventLoop: the listening socket, the viewers'
// connections, the published sessions by name and the viewers' client
// sessions. Requests are handled in RtspServerRequests.cpp. A server class
// on top may keep more per client session through the hooks below.
//
// Published sessions: adding one under a name in use replaces the old one,
// which is unlisted at once and deleted once no client session uses it.
// Client sessions are reclaimed after `reclamationSeconds` without an RTSP
// command, RTCP from the viewer or other bytes on their connection.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "media/CredentialStore.h"
#include "media/RequestTarget.h"
#include "media/RtspMessage.h"
#include "media/net/EventLoop.h"
#include "media/net/PublishedSession.h"
#include "media/net/RtspServerConnection.h"
#include "media/net/ServerSession.h"

namespace media {

class RtspServer {
 public:
  struct Settings {
    std::uint16_t port = 554;
    unsigned reclamationSeconds = 10;
    std::uint16_t initialUdpPort = 6970;
    int sendBufferSize = 2097152;
    int backlog = 20;
    std::size_t maxQueuedMediaBytes = 1024 * 1024;  // per viewer connection
    std::string realm = CredentialStore::kRealm;
  };

  // `credentials` may be null (then access is always open); it is not owned.
  RtspServer(EventLoop& loop, Settings settings, CredentialStore const* credentials);
  virtual ~RtspServer();
  RtspServer(RtspServer const&) = delete;
  RtspServer& operator=(RtspServer const&) = delete;

  // Opens the listening socket; false with a reason in `error` when it cannot.
  bool listen(std::string& error);
  std::uint16_t port() const { return settings_.port; }
  EventLoop& loop() { return loop_; }

  void addPublishedSession(std::unique_ptr<PublishedSession> session);
  void removePublishedSession(std::string const& name);
  PublishedSession* lookupPublishedSession(std::string const& name) const;
  // Ends every client session attached to `session`: RTP-over-TCP viewers
  // lose their connection, UDP viewers get an RTCP BYE.
  void closeClientSessionsOf(PublishedSession const& session);

  std::size_t clientSessionCount() const { return clientSessions_.size(); }
  void forEachClientSession(std::function<void(ServerSession&)> const& fn) const;

  // Called by the connections.
  void onRequest(RtspServerConnection& connection, RtspRequest const& request);
  void onViewerPacket(RtspServerConnection& connection, std::uint8_t channel, std::uint8_t const* data,
                      std::size_t size);
  void onConnectionActivity(RtspServerConnection& connection);
  void onConnectionEnded(RtspServerConnection& connection);

 protected:
  // A new client session, created by a SETUP on `creator` for `target`.
  virtual std::unique_ptr<ServerSession> createClientSession(std::uint32_t id, PublishedSession& published,
                                                             RtspServerConnection& creator,
                                                             RequestTarget const& target);
  // A connection is about to close, for whatever reason.
  virtual void connectionClosing(RtspServerConnection&) {}
  // Stops RTP over TCP on the connection and closes its socket; client
  // sessions stay until they are reclaimed.
  void closeConnectionSocket(RtspServerConnection& connection);

 private:
  // Requests (RtspServerRequests.cpp).
  void handleOptions(RtspRequest const& request, RtspResponse& response);
  void handleDescribe(RtspServerConnection& connection, RtspRequest const& request, RtspResponse& response);
  void handleSetup(RtspServerConnection& connection, RtspRequest const& request, RtspResponse& response);
  void handlePlay(ServerSession& session, RtspServerConnection& connection, RtspRequest const& request,
                  RtspResponse& response);
  void handlePause(ServerSession& session, RtspRequest const& request, RtspResponse& response);
  void handleTeardown(ServerSession& session, RtspRequest const& request, RtspResponse& response);
  bool authorized(RtspServerConnection& connection, RtspRequest const& request, RtspResponse& response);
  ServerSession* sessionOf(RtspRequest const& request, bool& named);
  RequestTarget targetOf(std::string const& uri) const;
  // The set-up track a session-level request names; null for the aggregate.
  PublishedTrack* trackOf(ServerSession& session, std::string const& uri) const;
  std::string serverPrefix(RtspServerConnection const& connection) const;

  void accept();
  std::uint32_t newSessionId() const;
  void armReclaimTimer(ServerSession& session);
  void deleteClientSession(std::uint32_t id);
  void endConnection(RtspServerConnection& connection, bool endTcpSessions);
  void scheduleReap();
  void reap();

  EventLoop& loop_;
  Settings settings_;
  CredentialStore const* credentials_;
  std::unique_ptr<boost::asio::ip::tcp::acceptor> acceptor_;
  std::map<unsigned, std::unique_ptr<RtspServerConnection>> connections_;
  unsigned nextConnectionId_ = 1;
  std::map<std::string, std::unique_ptr<PublishedSession>> published_;
  std::vector<std::unique_ptr<PublishedSession>> retired_;  // unlisted, still in use
  std::map<std::uint32_t, std::unique_ptr<ServerSession>> clientSessions_;
  bool reapPosted_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace media
