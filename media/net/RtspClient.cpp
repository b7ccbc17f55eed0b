/*
 * Drives one RTSP conversation over a TCP connection that the first request opens. Each request
 * gets a CSeq and waits in awaitingConnection_ until the connection is up, then moves to
 * awaitingResponse_ once written. Responses are matched back by CSeq: a 401 may be retried with
 * credentials, a 3xx followed, and a Connection: close fails the rest. Interleaved frames go to
 * per-channel handlers. Any handler may destroy the client or reset its connection, so code after
 * a callback checks a weak pointer to alive_ before touching members.
 */
#include "media/net/RtspClient.h"

#include <cerrno>
#include <cstdio>
#include <iostream>

#include "media/RtspUrl.h"
#include "media/SessionHeader.h"
#include "media/TextUtil.h"

namespace media {

namespace {

// Caps the redirects followed per request.
constexpr unsigned kMaxRedirects = 5;
// Caps the authentication retries per request once the challenge is stale.
constexpr unsigned kMaxStaleRetries = 3;
// Passed to write() as its limit for interleaved media frames.
constexpr std::size_t kMaxQueuedMedia = 1024 * 1024;

bool isSuccess(int status) { return status >= 200 && status < 300; }
bool isRedirect(int status) { return status >= 300 && status < 400; }

// What a trace may show: no Basic credentials.
std::string printable(RtspRequest request) {
  // The request is taken by value, so masking the header here leaves the one that was sent
  // untouched.
  if (auto auth = request.headers.get("Authorization"); auth && startsWithIgnoreCase(*auth, "Basic"))
    request.headers.set("Authorization", "Basic (hidden)");
  return request.serialise();
}

std::string urlForDisplay(std::string const& text) {
  if (auto parsed = RtspUrl::parse(text)) return parsed->withoutCredentials();
  auto at = text.rfind('@');
  return at == std::string::npos ? text : "rtsp://" + text.substr(at + 1);
}

}  // namespace

RtspClient::RtspClient(EventLoop& loop, std::string url, Settings settings)
    : loop_(loop), settings_(std::move(settings)), parser_(settings_.limits) {
  setUrl(std::move(url));
}

// Resetting alive_ first expires the weak pointers that callbacks check.
RtspClient::~RtspClient() {
  alive_.reset();
  // Closing flushes what is queued (a last TEARDOWN) without any callback.
  connection_.reset();
}

void RtspClient::setUrl(std::string url) {
  baseUrl_ = std::move(url);
  auto parsed = RtspUrl::parse(baseUrl_);
  // Credentials in the URL go to the authenticator. A URL without them replaces it with an empty
  // one, which drops any earlier challenge.
  if (parsed && parsed->hasCredentials) authenticator_ = ClientAuthenticator(parsed->user, parsed->password);
  else authenticator_ = ClientAuthenticator();
  // Until a DESCRIBE answers, the content base is the credential-free URL.
  contentBase_ = this->url();
}

std::string RtspClient::url() const { return urlForDisplay(baseUrl_); }

// ---- requests -------------------------------------------------------------

unsigned RtspClient::sendOptions(ResponseHandler handler) {
  return sendRequest("OPTIONS", url(), {}, {}, std::move(handler));
}

unsigned RtspClient::sendDescribe(ResponseHandler handler) {
  RtspHeaders headers;
  headers.set("Accept", "application/sdp");
  return sendRequest("DESCRIBE", url(), std::move(headers), {}, std::move(handler));
}

unsigned RtspClient::sendSetup(SdpTrack const& track, SetupHandler handler) {
  // Channels are handed out in pairs, 0-1 then 2-3 and so on; reset() starts again at 0.
  ChannelPair requested{nextChannel_, static_cast<std::uint8_t>(nextChannel_ + 1)};
  nextChannel_ = static_cast<std::uint8_t>(nextChannel_ + 2);
  TransportHeader transport;
  transport.protocol = "RTP/AVP/TCP";
  transport.unicast = true;
  transport.interleaved = requested;

  Request request;
  request.method = "SETUP";
  // A track without a control URL is set up on the base URL.
  request.uri = track.controlUrl.empty() ? url() : track.controlUrl;
  request.extraHeaders.set("Transport", transport.serialise());
  // Shared by both callbacks. onSuccess overwrites the requested pair with the server's
  // interleaved pair, and the handler reports whichever pair it holds, which is the requested one
  // if the reply named none.
  auto confirmed = std::make_shared<ChannelPair>(requested);
  request.onSuccess = [confirmed](RtspResponse const& response) {
    auto value = response.headers.get("Transport");
    if (!value) return;
    auto reply = TransportHeader::parse(*value);
    if (reply && reply->interleaved) *confirmed = *reply->interleaved;
  };
  request.handler = [handler = std::move(handler), confirmed](int code, std::string const& text) {
    if (handler) handler(code, text, *confirmed);
  };
  return enqueue(std::move(request));
}

unsigned RtspClient::sendPlay(std::string const& url, std::optional<RangeHeader> range, ResponseHandler handler,
                              double scale) {
  RtspHeaders headers;
  // Scale is sent only when it is not 1.0, with six decimals, so 2.0 becomes "2.000000".
  if (scale != 1.0) {
    char text[32];
    std::snprintf(text, sizeof text, "%f", scale);
    headers.set("Scale", text);
  }
  if (range) headers.set("Range", range->serialise());
  return sendRequest("PLAY", url, std::move(headers), {}, std::move(handler));
}

unsigned RtspClient::sendPause(std::string const& url, ResponseHandler handler) {
  return sendRequest("PAUSE", url, {}, {}, std::move(handler));
}

unsigned RtspClient::sendTeardown(std::string const& url, ResponseHandler handler) {
  return sendRequest("TEARDOWN", url, {}, {}, std::move(handler));
}

unsigned RtspClient::sendGetParameter(std::string const& url, std::string const& body, ResponseHandler handler) {
  RtspHeaders headers;
  if (!body.empty()) headers.set("Content-Type", "text/parameters");
  return sendRequest("GET_PARAMETER", url, std::move(headers), body, std::move(handler));
}

unsigned RtspClient::sendRequest(std::string const& method, std::string const& uri, RtspHeaders extraHeaders,
                                 std::string body, ResponseHandler handler) {
  Request request;
  request.method = method;
  request.uri = uri.empty() ? url() : uri;
  request.extraHeaders = std::move(extraHeaders);
  request.body = std::move(body);
  request.handler = std::move(handler);
  return enqueue(std::move(request));
}

unsigned RtspClient::enqueue(Request request) {
  // The CSeq is used up even when opening fails. In that case 0 is returned, and the handler has
  // already been given -EINVAL if the client survived the disconnect hook.
  request.cseq = nextCseq_++;
  unsigned cseq = request.cseq;
  // Retries and redirects come back through here too, each with a new CSeq.
  if (!connection_ && !openConnection(request)) return 0;
  if (connection_->connected()) {
    transmit(request);
    awaitingResponse_.push_back(std::move(request));
  } else {
    awaitingConnection_.push_back(std::move(request));
  }
  return cseq;
}

std::string RtspClient::authorizationFor(Request const& request) {
  // No Authorization is sent until a 401 challenge has been accepted.
  if (!authenticator_.hasChallenge()) return {};
  return authenticator_.authorization(request.method, request.uri);
}

void RtspClient::transmit(Request& request) {
  RtspRequest wire;
  wire.method = request.method;
  wire.uri = request.uri;
  wire.headers.set("CSeq", std::to_string(request.cseq));
  wire.headers.set("User-Agent", settings_.applicationName + " (vtx-media)");
  // Once a session id is known, it goes on every request except DESCRIBE.
  if (!sessionId_.empty() && request.method != "DESCRIBE") wire.headers.set("Session", sessionId_);
  std::string authorization = authorizationFor(request);
  if (!authorization.empty()) wire.headers.set("Authorization", authorization);
  // Caller headers are set after the defaults.
  for (auto const& field : request.extraHeaders.fields()) wire.headers.set(field.first, field.second);
  wire.body = request.body;
  if (settings_.verbosity >= 1) trace("Sending request: " + printable(wire));
  connection_->write(wire.serialise());
}

// ---- connection -----------------------------------------------------------

bool RtspClient::openConnection(Request& request) {
  auto parsed = RtspUrl::parse(baseUrl_);
  if (!parsed) {
    std::string message = "Failed to parse URL \"" + url() + "\"";
    if (settings_.verbosity >= 1) trace(message + "\n");
    if (resetConnection() && request.handler) request.handler(-EINVAL, message);
    return false;
  }
  TcpConnection::Handlers handlers;
  handlers.onConnected = [this] { onConnected(); };
  handlers.onData = [this](char const* data, std::size_t size) { onData(data, size); };
  handlers.onClosed = [this](int error, std::string const& message) { onConnectionClosed(error, message); };
  connection_ = std::make_unique<TcpConnection>(loop_, std::move(handlers));
  // The handlers capture this, so the connection must not outlive the client; the destructor and
  // resetConnection() release it.
  connection_->connect(parsed->host, parsed->port, settings_.connectTimeout);
  return true;
}

void RtspClient::onConnected() {
  // Requests queued while connecting are written in the order they were queued.
  auto waiting = std::move(awaitingConnection_);
  awaitingConnection_.clear();
  for (auto& request : waiting) {
    transmit(request);
    awaitingResponse_.push_back(std::move(request));
  }
}

void RtspClient::onData(char const* data, std::size_t size) {
  // The connection is compared by address after each item, so a new connection opened by a
  // callback also stops this loop.
  std::weak_ptr<bool> alive = alive_;
  TcpConnection* connection = connection_.get();
  parser_.feed(data, size);
  while (true) {
    RtspItem item;
    ParseStatus status = parser_.next(item);
    if (status == ParseStatus::needMore) return;
    // Unparsable data closes the connection and fails every pending request with -EPROTO.
    if (status == ParseStatus::bad) {
      connection_->close();
      onConnectionClosed(EPROTO, "unparsable data from the server");
      return;
    }
    handleItem(item);
    // A callback may have reset the connection or destroyed the client.
    if (alive.expired() || connection_.get() != connection) return;
  }
}

void RtspClient::onConnectionClosed(int error, std::string const& message) {
  if (settings_.verbosity >= 1) trace("Connection to \"" + url() + "\" lost: " + message + "\n");
  // Requests that were already written are failed before those still waiting for the connection.
  std::deque<Request> pending = std::move(awaitingResponse_);
  awaitingResponse_.clear();
  for (auto& request : awaitingConnection_) pending.push_back(std::move(request));
  awaitingConnection_.clear();
  // If the disconnect hook destroyed the client, nothing more may be touched.
  if (!resetConnection()) return;
  failAll(std::move(pending), error, message);
}

bool RtspClient::resetConnection() {
  std::weak_ptr<bool> alive = alive_;
  connection_.reset();
  parser_.clear();
  open_ = false;
  if (disconnectHook_) {
    auto hook = disconnectHook_;  // the hook may destroy this client
    hook();
  }
  // A false result tells the caller that the client is gone and it must return at once.
  return !alive.expired();
}

void RtspClient::failAll(std::deque<Request> requests, int error, std::string const& message) {
  std::weak_ptr<bool> alive = alive_;
  for (auto& request : requests) {
    // Handlers receive the errno negated, for example -ECONNRESET.
    if (request.handler) request.handler(-error, message);
    if (alive.expired()) return;
  }
}

void RtspClient::reset() {
  // Queued requests are dropped without their handlers being called.
  awaitingConnection_.clear();
  awaitingResponse_.clear();
  channelHandlers_.clear();
  sessionId_.clear();
  sessionTimeout_ = 0;
  nextChannel_ = 0;
  rtpInfo_.reset();
  resetConnection();
}

// ---- incoming -------------------------------------------------------------

void RtspClient::handleItem(RtspItem& item) {
  if (auto* frame = std::get_if<InterleavedFrame>(&item)) {
    // Frames on a channel with no handler are dropped.
    auto it = channelHandlers_.find(frame->channel);
    if (it != channelHandlers_.end() && it->second) {
      auto handler = it->second;  // may be replaced while it runs
      handler(frame->payload.data(), frame->payload.size());
    }
  } else if (auto* response = std::get_if<RtspResponse>(&item)) {
    handleResponse(*response);
  } else {
    handleServerRequest(std::get<RtspRequest>(item));
  }
}

void RtspClient::handleResponse(RtspResponse& response) {
  auto cseq = response.cseq();
  auto it = awaitingResponse_.begin();
  // A response without a CSeq matches the oldest pending request.
  if (cseq) {
    while (it != awaitingResponse_.end() && it->cseq != *cseq) ++it;
  }
  if (it == awaitingResponse_.end()) {
    if (settings_.verbosity >= 1) trace("Ignoring a response that matches no request:\n" + response.serialise());
    return;
  }
  Request request = std::move(*it);
  awaitingResponse_.erase(it);
  if (settings_.verbosity >= 1)
    trace("Received a complete " + request.method + " response:\n" + response.serialise() + "\n");

  // If neither a retry nor a redirect is started, the 401 or 3xx is completed as an error below.
  if (response.statusCode == 401 && retryWithAuthentication(request, response)) return;
  if (isRedirect(response.statusCode) && followRedirect(request, response)) return;

  auto connectionHeader = response.headers.get("Connection");
  if (connectionHeader && equalsIgnoreCase(trim(*connectionHeader), "close")) {
    // On Connection: close, the matched request completes first, then every other pending request
    // fails with -ECONNRESET.
    std::deque<Request> others = std::move(awaitingResponse_);
    awaitingResponse_.clear();
    if (!resetConnection()) return;
    std::weak_ptr<bool> alive = alive_;
    completeRequest(request, response);
    if (alive.expired()) return;
    failAll(std::move(others), ECONNRESET, "connection closed by the server");
    return;
  }
  completeRequest(request, response);
}

bool RtspClient::retryWithAuthentication(Request& request, RtspResponse const& response) {
  if (!authenticator_.hasCredentials()) return false;
  if (!authenticator_.acceptChallenge(response.headers.getAll("WWW-Authenticate"))) return false;
  // The first 401 is always retried; later ones only while stale() holds, up to three retries in
  // all. Requests with authRetries 1 and 2 pass, and one with 3 does not.
  bool allowed = request.authRetries == 0 || (authenticator_.stale() && request.authRetries < kMaxStaleRetries);
  if (!allowed) return false;
  ++request.authRetries;
  enqueue(std::move(request));
  return true;
}

bool RtspClient::followRedirect(Request& request, RtspResponse const& response) {
  auto location = response.headers.get("Location");
  if (!location || request.redirects >= kMaxRedirects) return false;
  auto target = RtspUrl::parse(*location);
  if (!target) return false;
  // Credentials follow a redirect only to the same host.
  auto current = RtspUrl::parse(baseUrl_);
  if (!target->hasCredentials && current && current->hasCredentials && current->host == target->host) {
    target->user = current->user;
    target->password = current->password;
    target->hasCredentials = true;
  }
  std::string oldUrl = url();
  std::string newUrl = target->withoutCredentials();
  if (target->hasCredentials) {
    auto at = std::string("rtsp://").size();
    newUrl.insert(at, target->user + ":" + target->password + "@");
  }
  if (settings_.verbosity >= 1) trace("Redirected to \"" + target->withoutCredentials() + "\"\n");
  // setUrl also replaces the authenticator, so a challenge from the old server is not reused.
  setUrl(newUrl);
  // Only a request aimed at the old base URL is retargeted; a track URL is kept as it was.
  if (request.uri == oldUrl) request.uri = url();
  ++request.redirects;

  std::deque<Request> others = std::move(awaitingResponse_);
  awaitingResponse_.clear();
  if (!resetConnection()) return true;
  std::weak_ptr<bool> alive = alive_;
  failAll(std::move(others), ECONNRESET, "connection closed for a redirect");
  if (alive.expired()) return true;
  // connection_ is empty now, so this opens a connection to the new target.
  enqueue(std::move(request));
  return true;
}

void RtspClient::noteSession(RtspResponse const& response) {
  auto value = response.headers.get("Session");
  // A missing or malformed Session header leaves the stored id unchanged.
  if (!value) return;
  auto session = SessionHeader::parse(*value);
  if (!session) return;
  sessionId_ = session->id;
  // A header without a timeout keeps the previous timeout.
  if (session->timeout) sessionTimeout_ = *session->timeout;
}

void RtspClient::completeRequest(Request& request, RtspResponse const& response) {
  if (!isSuccess(response.statusCode)) {
    // A failure reports the status itself, for example 404 with the text "404 " followed by the
    // reason.
    if (request.handler)
      request.handler(response.statusCode, std::to_string(response.statusCode) + " " + response.reason);
    return;
  }
  noteSession(response);
  std::string result = response.body;
  if (request.method == "DESCRIBE") {
    auto base = response.headers.get("Content-Base");
    if (!base) base = response.headers.get("Content-Location");
    // Content-Base wins over Content-Location; without either, the DESCRIBE URI becomes the base.
    contentBase_ = base ? std::string(trim(*base)) : request.uri;
  } else if (request.method == "OPTIONS") {
    // For OPTIONS the handler gets the Public header rather than the body.
    result = response.headers.get("Public").value_or("");
  } else if (request.method == "PLAY") {
    auto info = response.headers.get("RTP-Info");
    // A PLAY without a usable RTP-Info clears the stored one.
    rtpInfo_ = info ? RtpInfoHeader::parse(*info) : std::nullopt;
  }
  // onSuccess runs first so that SETUP's handler reads the confirmed channels.
  if (request.onSuccess) request.onSuccess(response);
  if (request.handler) request.handler(0, result);
}

void RtspClient::handleServerRequest(RtspRequest const& request) {
  if (settings_.verbosity >= 1) trace("Received a request from the server:\n" + request.serialise());
  RtspResponse response;
  bool known = request.method == "OPTIONS" || request.method == "GET_PARAMETER";
  // Only OPTIONS and GET_PARAMETER from the server are answered with 200; anything else gets 501.
  response.statusCode = known ? 200 : 501;
  response.reason = reasonPhrase(response.statusCode);
  if (auto cseq = request.headers.get("CSeq")) response.headers.set("CSeq", *cseq);
  if (auto session = request.headers.get("Session")) response.headers.set("Session", *session);
  if (request.method == "OPTIONS") response.headers.set("Public", "OPTIONS, GET_PARAMETER");
  // Without a live connection the reply is dropped.
  if (connection_ && connection_->connected()) connection_->write(response.serialise());
}

// ---- media ----------------------------------------------------------------

void RtspClient::setChannelHandler(std::uint8_t channel, PacketHandler handler) {
  // Replaces any handler already set for the channel.
  channelHandlers_[channel] = std::move(handler);
}

void RtspClient::clearChannelHandlers() { channelHandlers_.clear(); }

bool RtspClient::sendInterleaved(std::uint8_t channel, std::uint8_t const* data, std::size_t size) {
  if (!connected()) return false;
  std::uint8_t head[4];
  // Fails when not connected or when no header can be built for this channel and size. Otherwise
  // the 4-byte header and the payload go out in one write.
  if (!interleavedHeader(channel, size, head)) return false;
  std::string frame(reinterpret_cast<char const*>(head), sizeof head);
  frame.append(reinterpret_cast<char const*>(data), size);
  return connection_->write(frame, kMaxQueuedMedia);
}

// Traces go to standard error and are flushed at once.
void RtspClient::trace(std::string const& text) const { std::cerr << text << std::flush; }

}  // namespace media
