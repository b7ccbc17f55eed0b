// Request handling of the RTSP server core, one function per method.
#include <ctime>

#include "media/DigestAuth.h"
#include "media/RtpInfoHeader.h"
#include "media/RtspUrl.h"
#include "media/ServerTransport.h"
#include "media/SessionHeader.h"
#include "media/TextUtil.h"
#include "media/net/RtspServer.h"
#include "media/net/TcpPacketSink.h"
#include "media/net/UdpPacketSink.h"

namespace media {

namespace {

// Sent as the Public header of OPTIONS and as the Allow header of a 405, so the two lists always
// match.
constexpr char kPublicMethods[] = "OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY, PAUSE, GET_PARAMETER, SET_PARAMETER";
constexpr char kLiveRange[] = "npt=0.000-";

// With no reason given, the reason phrase comes from reasonPhrase(status); callers pass their own
// text only when it differs from that default.
void setStatus(RtspResponse& response, int status, char const* reason = nullptr) {
  response.statusCode = status;
  response.reason = reason ? reason : reasonPhrase(status);
}

void streamNotFound(RtspResponse& response) { setStatus(response, 404, "Stream Not Found"); }

// Formats the current time in UTC (gmtime_r, not local time) as weekday, month, day, year, time
// and "GMT"; the 64-byte buffer is ample for that fixed format.
std::string dateHeader() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[64];
  std::strftime(text, sizeof text, "%a, %b %d %Y %H:%M:%S GMT", &utc);
  return text;
}

}  // namespace

// Builds one response per request and sends it exactly once at the end; the handlers only fill in
// or change the response and never send. The CSeq is echoed trimmed, and Date is set on every
// reply, errors included.
void RtspServer::onRequest(RtspServerConnection& connection, RtspRequest const& request) {
  RtspResponse response;
  setStatus(response, 200);
  auto cseq = request.headers.get("CSeq");
  if (cseq) response.headers.set("CSeq", std::string(trim(*cseq)));
  response.headers.set("Date", dateHeader());
  std::string const& method = request.method;

  // A request without CSeq is answered 400 whatever its method, and no handler runs.
  if (!cseq) {
    setStatus(response, 400);
  } else if (method == "OPTIONS") {
    handleOptions(request, response);
  } else if (method == "DESCRIBE") {
    handleDescribe(connection, request, response);
  } else if (method == "SETUP") {
    handleSetup(connection, request, response);
  } else if (method == "PLAY" || method == "PAUSE" || method == "TEARDOWN" || method == "GET_PARAMETER" ||
             method == "SET_PARAMETER") {
    // Traces: GET_PARAMETER with no Session header gives named false and needsSession false, so it
    // passes with a null session; GET_PARAMETER naming an unknown id gives named true and no
    // session, so 454; PLAY with no header has needsSession true, so 454.
    bool named = false;
    ServerSession* session = sessionOf(request, named);
    bool needsSession = method == "PLAY" || method == "PAUSE" || method == "TEARDOWN";
    if ((named || needsSession) && !session) {
      setStatus(response, 454);
    } else {
      if (session) {
        session->noteActivity();
        response.headers.set("Session", session->idText());
      }
      // For PLAY, PAUSE and TEARDOWN the check above has already answered 454 when no session was
      // found, so *session is non-null on these three calls.
      if (method == "PLAY") handlePlay(*session, connection, request, response);
      else if (method == "PAUSE") handlePause(*session, request, response);
      else if (method == "TEARDOWN") handleTeardown(*session, request, response);
      else if (method == "SET_PARAMETER" && !request.body.empty()) setStatus(response, 451);
      // GET_PARAMETER and an empty SET_PARAMETER: keep-alive only.
    }
  } else {
    // Any other method, including unknown ones, gets 405 with the list of methods this server
    // handles.
    setStatus(response, 405);
    response.headers.set("Allow", kPublicMethods);
  }
  connection.sendResponse(response);
}

// A Session header here only refreshes the session's activity; an unknown or unparsable one is
// ignored rather than answered 454.
void RtspServer::handleOptions(RtspRequest const& request, RtspResponse& response) {
  bool named = false;
  if (ServerSession* session = sessionOf(request, named)) {
    session->noteActivity();
    response.headers.set("Session", session->idText());
  }
  response.headers.set("Public", kPublicMethods);
}

void RtspServer::handleDescribe(RtspServerConnection& connection, RtspRequest const& request,
                                RtspResponse& response) {
  // On failure authorized() has already set 401 and the challenge header on the response.
  if (!authorized(connection, request, response)) return;
  RequestTarget target = targetOf(request.uri);
  // A URI that resolves to a track rather than a whole stream gets no description, so it ends in
  // 404 like an unknown stream.
  PublishedSession* published = target.trackId.empty() ? lookupPublishedSession(target.streamName) : nullptr;
  std::string sdp = published ? published->sdpDescription() : std::string();
  // A published session whose description is still empty is treated the same as a missing stream.
  if (sdp.empty()) {
    streamNotFound(response);
    return;
  }
  // Content-Base combines the request URI with this server's own local address and port
  // (serverPrefix), so track URLs the client builds from it reach the address it connected to.
  response.headers.set("Content-Base", contentBaseFor(request.uri, serverPrefix(connection)));
  response.headers.set("Content-Type", "application/sdp");
  response.body = std::move(sdp);
}

// A first SETUP creates the client session; later SETUPs carrying its Session header add or re-set
// up tracks of that same session. Nothing is stored until every check has passed and the transport
// is open, so a failed SETUP leaves no session behind.
void RtspServer::handleSetup(RtspServerConnection& connection, RtspRequest const& request, RtspResponse& response) {
  bool named = false;
  ServerSession* session = sessionOf(request, named);
  // An unknown session id is answered 454 before any authorization is attempted.
  if (named && !session) {
    setStatus(response, 454);
    return;
  }
  // Only a SETUP that creates a session is authorized; one that joins an existing session relies
  // on having named a valid session id.
  if (!session && !authorized(connection, request, response)) return;

  RequestTarget target = targetOf(request.uri);
  // An existing session stays bound to its own published session, so the lookup by stream name is
  // only done for a new session.
  PublishedSession* published = session ? &session->published() : lookupPublishedSession(target.streamName);
  if (target.streamName.empty() || !published) {
    streamNotFound(response);
    return;
  }
  // Example: a session created for stream "a" receiving a SETUP whose URI names stream "b" is
  // refused with 400 rather than mixing streams.
  if (published->streamName() != target.streamName) {
    setStatus(response, 400);  // one session, one stream
    return;
  }
  PublishedTrack* track = nullptr;
  // A named track must exist; with no track named, a stream with exactly one track uses that
  // track, one with no tracks gets 404, and one with several gets 459, because the client must
  // choose a track.
  if (!target.trackId.empty()) {
    track = published->findTrack(target.trackId);
    if (!track) {
      streamNotFound(response);
      return;
    }
  } else if (published->trackCount() == 1) {
    track = published->track(0);
  } else {
    setStatus(response, published->trackCount() == 0 ? 404 : 459);
    return;
  }

  // A missing Transport header is passed on as an empty string; if no acceptable transport
  // results, the reply is 461.
  auto choice = chooseTransport(request.headers.get("Transport").value_or(""));
  if (!choice) {
    setStatus(response, 461);
    return;
  }
  // The id is fixed here, before the UDP sink exists, because the sink's activity callback
  // captures it.
  std::uint32_t id = session ? session->id() : newSessionId();
  std::unique_ptr<PacketSink> sink;
  ChannelPair channels;
  std::string transportReply;
  std::optional<StreamPosition> position = track->position();
  // The SSRC goes into the Transport reply only once the track has a known position; before that
  // it is left out.
  std::optional<std::uint32_t> ssrc;
  if (position) ssrc = position->ssrc;
  if (choice->kind == TransportChoice::Kind::tcp) {
    // Channels in use on this connection, except those of the stream set up anew.
    std::set<std::uint8_t> used;
    // Every session's streams are scanned, not just this one's, because interleaved channel
    // numbers are shared by the whole RTSP connection. The stream being set up anew is excluded so
    // it may keep its old channels.
    ServerSession::Stream* same = session ? session->stream(track) : nullptr;
    for (auto const& entry : clientSessions_) {
      for (ServerSession::Stream* s : entry.second->streams()) {
        if (s == same || s->connection != &connection) continue;
        used.insert(s->channels.rtp);
        used.insert(s->channels.rtcp);
      }
    }
    // pickChannels receives the client's requested channels and the set already in use; if it
    // cannot find a pair, the reply is 461.
    auto picked = pickChannels(choice->channels, used);
    if (!picked) {
      setStatus(response, 461);
      return;
    }
    channels = *picked;
    // The sink keeps a reference to this connection and writes interleaved frames through it.
    sink = std::make_unique<TcpPacketSink>(connection, channels);
    transportReply = tcpTransportReply(channels, ssrc);
  } else {
    // Server ports are searched from the configured initial port, and packets go to the RTSP
    // peer's address at the client's ports. The callback looks the session up by id on each
    // packet, so it does nothing once the id has left clientSessions_. A failure to bind any pair
    // gives 503.
    auto udp = UdpPacketSink::open(loop_, settings_.initialUdpPort, connection.peerAddress(), choice->clientPorts,
                                   [this, id] {
                                     auto it = clientSessions_.find(id);
                                     if (it != clientSessions_.end()) it->second->noteActivity();
                                   });
    if (!udp) {
      setStatus(response, 503);
      return;
    }
    // The reply names the peer as destination and this connection's local address as source,
    // together with the client ports, the bound server ports and the optional SSRC.
    transportReply = udpTransportReply(connection.peerAddress().to_string(),
                                       connection.localEndpoint().address().to_string(), choice->clientPorts,
                                       udp->serverPorts(), ssrc);
    sink = std::move(udp);
  }

  // This is the only place a session is created: it is stored, the published session's reference
  // count is raised, and the reclaim timer is armed.
  if (!session) {
    auto created = createClientSession(id, *published, connection, target);
    session = created.get();
    clientSessions_.emplace(id, std::move(created));
    published->incrementReferenceCount();
    armReclaimTimer(*session);
  }
  session->noteActivity();
  bool overTcp = choice->kind == TransportChoice::Kind::tcp;
  // Only TCP streams record the connection; UDP streams keep a null connection, so the channel
  // scan above skips them.
  session->setStream(*track, std::move(sink), overTcp ? &connection : nullptr, channels);
  response.headers.set("Transport", transportReply);
  // The Session header carries the reclamation time in seconds together with the session id.
  SessionHeader header{session->idText(), settings_.reclamationSeconds};
  response.headers.set("Session", header.serialise());
}

void RtspServer::handlePlay(ServerSession& session, RtspServerConnection& connection, RtspRequest const& request,
                            RtspResponse& response) {
  // A URI naming one of the session's tracks limits PLAY to that track; any other URI plays every
  // stream.
  PublishedTrack* only = trackOf(session, request.uri);
  session.play(only);
  std::string base = contentBaseFor(request.uri, serverPrefix(connection));
  RtpInfoHeader info;
  for (ServerSession::Stream* stream : session.streams()) {
    if (only && stream->track != only) continue;
    RtpInfoEntry entry;
    // A track request names the track itself; the aggregate its tracks below it.
    entry.url = only ? base.substr(0, base.size() - 1) : base + stream->track->trackId();
    // seq and rtptime are filled in only when the track already has a position; otherwise the
    // entry carries just its URL.
    if (auto position = stream->track->position()) {
      entry.seq = position->nextSequence;
      entry.rtptime = position->timestamp;
    }
    info.entries.push_back(std::move(entry));
  }
  // The open-ended range from zero marks the stream as live, with no end and no seeking.
  response.headers.set("Range", kLiveRange);
  // When no stream matched, RTP-Info is left out rather than sent empty.
  if (!info.entries.empty()) response.headers.set("RTP-Info", info.serialise());
}

// Like PLAY, a URI naming one of the session's tracks limits the pause to that track, and any
// other URI pauses every stream.
void RtspServer::handlePause(ServerSession& session, RtspRequest const& request, RtspResponse&) {
  session.pause(trackOf(session, request.uri));
}

// Example: a session with two tracks receives TEARDOWN for one track, which removes only that
// stream; a later TEARDOWN for the other track leaves no streams, so the session is deleted. An
// aggregate TEARDOWN deletes it at once.
void RtspServer::handleTeardown(ServerSession& session, RtspRequest const& request, RtspResponse&) {
  PublishedTrack* only = trackOf(session, request.uri);
  if (only) session.removeStream(*only);
  if (!only || !session.hasStreams()) deleteClientSession(session.id());
}

// ---- helpers -----------------------------------------------------------------

bool RtspServer::authorized(RtspServerConnection& connection, RtspRequest const& request, RtspResponse& response) {
  // Open while no credential is stored; checked anew for every request.
  if (!credentials_ || credentials_->empty()) return true;
  // An Authorization header counts only once a nonce has been offered on this same connection.
  auto value = request.headers.get("Authorization");
  if (value && !connection.nonce().empty() &&
      verifyDigestAuthorization(*value, request.method, settings_.realm, connection.nonce(), *credentials_))
    return true;
  // Every failed attempt replaces the nonce, so the client must answer the new challenge. Example:
  // DESCRIBE without credentials gets 401 with a nonce; the retry computed on that nonce passes
  // verifyDigestAuthorization.
  connection.nonce() = makeNonce();
  setStatus(response, 401);
  response.headers.set("WWW-Authenticate", digestChallenge(settings_.realm, connection.nonce()));
  return false;
}

// named reports whether a Session header was present at all, even when it cannot be parsed or
// names no session, so callers can tell a bad id (454) from no id.
ServerSession* RtspServer::sessionOf(RtspRequest const& request, bool& named) {
  named = false;
  auto value = request.headers.get("Session");
  if (!value) return nullptr;
  named = true;
  auto header = SessionHeader::parse(*value);
  // The id is parsed as 32-bit hex, the same form idText() produces.
  auto id = header ? parseHex32(header->id) : std::nullopt;
  if (!id) return nullptr;
  auto it = clientSessions_.find(*id);
  return it == clientSessions_.end() ? nullptr : it->second.get();
}

// The callback lets the resolver test candidate stream names against the published sessions while
// it decides where the stream name ends and a track suffix begins.
RequestTarget RtspServer::targetOf(std::string const& uri) const {
  return resolveRequestTarget(uri, [this](std::string const& name) { return lookupPublishedSession(name) != nullptr; });
}

PublishedTrack* RtspServer::trackOf(ServerSession& session, std::string const& uri) const {
  UrlSuffixes parts = splitUrlSuffixes(uri);
  // A URI with no suffix addresses the whole session.
  if (parts.suffix.empty()) return nullptr;
  PublishedTrack* track = session.published().findTrack(parts.suffix);
  // Anything that is not one of the session's tracks means the whole session.
  return track && session.stream(track) ? track : nullptr;
}

std::string RtspServer::serverPrefix(RtspServerConnection const& connection) const {
  auto local = connection.localEndpoint();
  std::string host = local.address().to_string();
  if (local.address().is_v6()) host = "[" + host + "]";
  return "rtsp://" + host + ":" + std::to_string(local.port());
}

}  // namespace media
