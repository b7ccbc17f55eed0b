/*
 * Runs the server's bookkeeping for connections, published sessions and client sessions. The
 * acceptor adds each new connection to `connections_`, and connections report requests, viewer
 * packets and activity back here. Client sessions hold a reference on their published session.
 * Deleting a session or ending a connection only unlists or closes things; `reap`, posted to the
 * loop, later destroys closed connections and retired published sessions whose reference count is
 * zero. Callbacks hold a weak copy of `alive_` and return at once once the server is gone.
 */
#include "media/net/RtspServer.h"

#include <cstdlib>

#include "media/DigestAuth.h"
#include "media/Rtcp.h"
#include "media/net/UdpPacketSink.h"

namespace media {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Delay before accepting again after an accept error, so a persistent error cannot spin the loop.
constexpr std::chrono::milliseconds kAcceptRetry{100};

// RR without blocks followed by BYE: how a stream's end is announced.
SharedPacket byePacket(std::uint32_t ssrc) {
  std::vector<std::uint8_t> out;
  appendReceiverReport(out, RtcpReceiverReport{ssrc, {}});
  appendBye(out, RtcpBye{{ssrc}, {}});
  return std::make_shared<std::vector<std::uint8_t> const>(std::move(out));
}

}  // namespace

RtspServer::RtspServer(EventLoop& loop, Settings settings, CredentialStore const* credentials)
    : loop_(loop), settings_(std::move(settings)), credentials_(credentials) {}

// Expiring `alive_` first makes every pending accept, retry and reap callback return without
// touching the dying server.
RtspServer::~RtspServer() {
  alive_.reset();
  if (acceptor_) {
    boost::system::error_code ignored;
    acceptor_->close(ignored);
  }
  // Client sessions first: they hold the tracks of the published sessions.
  while (!clientSessions_.empty()) deleteClientSession(clientSessions_.begin()->first);
  published_.clear();
  retired_.clear();
  for (auto& entry : connections_) entry.second->closeSocket();
  connections_.clear();
}

// Each step runs only when the previous one succeeded. A failed send-buffer request is ignored and
// does not stop listening. The acceptor is stored only on full success, so a failed call leaves
// `acceptor_` null.
bool RtspServer::listen(std::string& error) {
  boost::system::error_code ec;
  auto acceptor = std::make_unique<tcp::acceptor>(loop_.context());
  tcp::endpoint endpoint(tcp::v4(), settings_.port);
  acceptor->open(endpoint.protocol(), ec);
  if (!ec) acceptor->set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) {
    // Asked for; the system may grant less.
    boost::system::error_code ignored;
    acceptor->set_option(asio::socket_base::send_buffer_size(settings_.sendBufferSize), ignored);
  }
  if (!ec) acceptor->bind(endpoint, ec);
  if (!ec) acceptor->listen(settings_.backlog, ec);
  if (ec) {
    error = "unable to listen on TCP port " + std::to_string(settings_.port) + ": " + ec.message();
    return false;
  }
  acceptor_ = std::move(acceptor);
  accept();
  return true;
}

void RtspServer::accept() {
  std::weak_ptr<bool> alive = alive_;
  // The check covers a destroyed server, a destructor that already closed the acceptor, and an
  // acceptor that was never stored.
  acceptor_->async_accept([this, alive](boost::system::error_code const& ec, tcp::socket socket) {
    if (alive.expired() || !acceptor_ || !acceptor_->is_open()) return;
    if (ec) {
      // Out of descriptors and the like: try again a little later.
      loop_.scheduleDelayedTask(kAcceptRetry, [this, alive] {
        if (!alive.expired()) accept();
      });
      return;
    }
    boost::system::error_code ignored;
    socket.set_option(asio::socket_base::send_buffer_size(settings_.sendBufferSize), ignored);
    // Ids only grow, so an id never names two connections while the map holds them.
    unsigned id = nextConnectionId_++;
    auto connection =
        std::make_unique<RtspServerConnection>(*this, std::move(socket), id, settings_.maxQueuedMediaBytes);
    // The reference stays valid after the move because the map owns the same heap object.
    RtspServerConnection& added = *connection;
    connections_.emplace(id, std::move(connection));
    added.start();
    // Accepts are re-armed one at a time, after each success or after the delayed retry.
    accept();
  });
}

// ---- published sessions ----------------------------------------------------

void RtspServer::addPublishedSession(std::unique_ptr<PublishedSession> session) {
  // The name is copied before the session is moved into the map. Removing first retires any
  // session already under that name.
  std::string name = session->streamName();
  removePublishedSession(name);
  published_.emplace(name, std::move(session));
}

void RtspServer::removePublishedSession(std::string const& name) {
  auto it = published_.find(name);
  if (it == published_.end()) return;
  std::unique_ptr<PublishedSession> old = std::move(it->second);
  published_.erase(it);
  // An old session that is still referenced waits in `retired_` until `reap` sees its count at
  // zero; otherwise it is destroyed when `old` leaves scope.
  if (old->referenceCount() > 0) retired_.push_back(std::move(old));
}

PublishedSession* RtspServer::lookupPublishedSession(std::string const& name) const {
  auto it = published_.find(name);
  return it == published_.end() ? nullptr : it->second.get();
}

void RtspServer::closeClientSessionsOf(PublishedSession const& session) {
  // Ids are collected first because `deleteClientSession` erases from `clientSessions_`, which
  // would invalidate this loop's iterator.
  std::vector<std::uint32_t> ids;
  std::vector<unsigned> connectionIds;
  for (auto const& entry : clientSessions_) {
    ServerSession& client = *entry.second;
    if (&client.published() != &session) continue;
    ids.push_back(entry.first);
    for (ServerSession::Stream* stream : client.streams()) {
      if (stream->connection) {
        connectionIds.push_back(stream->connection->id());
      } else if (stream->sink) {
        // The BYE goes out while the session, and with it the sink and track, still exist. A track
        // without a position gets no BYE.
        if (auto position = stream->track->position()) stream->sink->sendRtcp(byePacket(position->ssrc));
      }
    }
  }
  for (std::uint32_t id : ids) deleteClientSession(id);
  // Connections are looked up again by id. The same connection may appear several times, but after
  // the first `endConnection` it is no longer open, so the repeats do nothing. Ending it also
  // deletes any other client sessions streaming over it.
  for (unsigned id : connectionIds) {
    auto it = connections_.find(id);
    if (it != connections_.end()) endConnection(*it->second, true);
  }
}

void RtspServer::forEachClientSession(std::function<void(ServerSession&)> const& fn) const {
  for (auto const& entry : clientSessions_) fn(*entry.second);
}

// ---- client sessions ---------------------------------------------------------

std::unique_ptr<ServerSession> RtspServer::createClientSession(std::uint32_t id, PublishedSession& published,
                                                               RtspServerConnection&, RequestTarget const&) {
  return std::make_unique<ServerSession>(id, published);
}

// When `randomHex` yields no text, `std::rand` is used instead. Zero and ids already in use are
// rejected, and the loop draws again.
std::uint32_t RtspServer::newSessionId() const {
  while (true) {
    std::string hex = randomHex(4);
    std::uint32_t id = hex.empty() ? static_cast<std::uint32_t>(std::rand())
                                   : static_cast<std::uint32_t>(std::strtoul(hex.c_str(), nullptr, 16));
    if (id != 0 && !clientSessions_.count(id)) return id;
  }
}

void RtspServer::armReclaimTimer(ServerSession& session) {
  using namespace std::chrono;
  auto const limit = seconds(settings_.reclamationSeconds);
  auto const idle = steady_clock::now() - session.lastActivity();
  // With a 10 s limit and 3 s idle, the delay is 7 s + 1 µs; with 12 s idle it is 0. The extra
  // microsecond makes the idle time reach the limit when the timer fires without activity in
  // between.
  auto const delay = idle >= limit ? microseconds(0) : duration_cast<microseconds>(limit - idle) + microseconds(1);
  std::uint32_t id = session.id();
  session.reclaimTimer() = loop_.scheduleDelayedTask(delay, [this, id, limit] {
    auto it = clientSessions_.find(id);
    if (it == clientSessions_.end()) return;
    // The fired timer's handle is cleared before deleting or re-arming, so nothing unschedules a
    // finished task. Activity since arming re-arms the timer for the remaining time.
    it->second->reclaimTimer() = 0;
    if (steady_clock::now() - it->second->lastActivity() >= limit) deleteClientSession(id);
    else armReclaimTimer(*it->second);
  });
}

void RtspServer::deleteClientSession(std::uint32_t id) {
  auto it = clientSessions_.find(id);
  if (it == clientSessions_.end()) return;
  // The session is unlisted before it is torn down, so lookups during teardown no longer find it.
  std::unique_ptr<ServerSession> session = std::move(it->second);
  clientSessions_.erase(it);
  loop_.unscheduleDelayedTask(session->reclaimTimer());
  PublishedSession& published = session->published();
  // While its streams close, the session still counts as a user.
  session->releaseStreams();
  published.decrementReferenceCount();
  session.reset();
  // The posted reap may now destroy a retired published session whose count reached zero.
  scheduleReap();
}

// ---- connections ---------------------------------------------------------------

void RtspServer::onConnectionActivity(RtspServerConnection& connection) {
  // Any bytes on the connection refresh every session that has a stream over it. `onViewerPacket`
  // refreshes only a session with a stream on that channel.
  for (auto const& entry : clientSessions_)
    if (entry.second->streamsOver(connection)) entry.second->noteActivity();
}

void RtspServer::onViewerPacket(RtspServerConnection& connection, std::uint8_t channel, std::uint8_t const*,
                                std::size_t) {
  for (auto const& entry : clientSessions_)
    if (entry.second->streamOn(connection, channel)) entry.second->noteActivity();
}

void RtspServer::onConnectionEnded(RtspServerConnection& connection) { endConnection(connection, true); }

void RtspServer::closeConnectionSocket(RtspServerConnection& connection) { endConnection(connection, false); }

void RtspServer::endConnection(RtspServerConnection& connection, bool endTcpSessions) {
  // Repeated calls for an already-closed connection do nothing.
  if (!connection.open()) return;
  connectionClosing(connection);
  std::vector<std::uint32_t> ending;
  for (auto const& entry : clientSessions_) {
    if (!entry.second->streamsOver(connection)) continue;
    // A viewer whose media came over this connection is gone with it.
    if (endTcpSessions) ending.push_back(entry.first);
    else entry.second->dropConnection(connection);
  }
  // The socket closes only after the sessions let go of the connection. The object itself stays in
  // `connections_` until `reap`, so references held by callers up the stack stay valid during this
  // turn.
  for (std::uint32_t id : ending) deleteClientSession(id);
  connection.closeSocket();
  scheduleReap();
}

void RtspServer::scheduleReap() {
  // Many ends in one turn share a single posted reap.
  if (reapPosted_) return;
  reapPosted_ = true;
  std::weak_ptr<bool> alive = alive_;
  loop_.post([this, alive] {
    if (alive.expired()) return;
    reapPosted_ = false;
    reap();
  });
}

void RtspServer::reap() {
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (it->second->open()) ++it;
    else it = connections_.erase(it);
  }
  for (auto it = retired_.begin(); it != retired_.end();) {
    if ((*it)->referenceCount() > 0) ++it;
    else it = retired_.erase(it);
  }
}

}  // namespace media
