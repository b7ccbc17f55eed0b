#pragma once
// Asynchronous RTSP client on an EventLoop. It owns one TCP connection to
// the server (opened on demand by the first request), queues requests and
// matches responses by CSeq (a response without CSeq answers the oldest
// request), carries RTP and RTCP interleaved on that connection, follows
// redirects and retries once with credentials from the URL on 401.
//
// Every callback runs on the loop thread. Result codes, as each request's
// handler receives them:
//   0         success; the text is the body (DESCRIBE: the SDP text,
//             GET_PARAMETER: the body) or, for OPTIONS, the Public header;
//   > 0       the RTSP status code of a failure response; text "404 Not Found";
//   < 0       -errno of a transport failure (-ECONNREFUSED, -ETIMEDOUT,
//             -ECONNRESET, -EHOSTUNREACH for a name that does not resolve,
//             -EINVAL for a URL that cannot be parsed); text for diagnostics.
// A URL that cannot be parsed is reported inside the sending call.
//
// Connection resets. Whenever the TCP connection is reset (connect failed,
// read error or end of stream, "Connection: close", before following a
// redirect, reset()), the open flag is set to false and then the disconnect
// hook runs, also when no socket was open. Requests still waiting are failed
// afterwards with a negative code. Destroying the client runs no hook and no
// handler; after destruction nothing of the client ever runs. The owner may
// destroy the client from inside any of its callbacks.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "media/ClientAuthenticator.h"
#include "media/RangeHeader.h"
#include "media/RtpInfoHeader.h"
#include "media/RtspParser.h"
#include "media/Sdp.h"
#include "media/TransportHeader.h"
#include "media/net/EventLoop.h"
#include "media/net/TcpConnection.h"

namespace media {

class RtspClient {
 public:
  using ResponseHandler = std::function<void(int resultCode, std::string const& resultString)>;
  // SETUP outcome with the interleaved channels the server confirmed.
  using SetupHandler = std::function<void(int resultCode, std::string const& resultString, ChannelPair channels)>;
  using PacketHandler = std::function<void(std::uint8_t const* data, std::size_t size)>;

  struct Settings {
    int verbosity = 0;                      // >= 1: requests and responses traced to stderr
    std::string applicationName = "vtx";    // User-Agent: "<name> (vtx-media)"
    std::chrono::milliseconds connectTimeout{10000};
    ParseLimits limits;
  };

  RtspClient(EventLoop& loop, std::string url, Settings settings);
  RtspClient(EventLoop& loop, std::string url) : RtspClient(loop, std::move(url), Settings{}) {}
  ~RtspClient();
  RtspClient(RtspClient const&) = delete;
  RtspClient& operator=(RtspClient const&) = delete;

  // Requests. Each returns its CSeq, or 0 when it failed at once (its
  // handler has then already run).
  unsigned sendOptions(ResponseHandler handler);
  unsigned sendDescribe(ResponseHandler handler);
  // SETUP of one track with RTP and RTCP interleaved on this connection;
  // the client picks the next free channel pair (0-1, 2-3, ...).
  unsigned sendSetup(SdpTrack const& track, SetupHandler handler);
  // `url`: the session's aggregate URL (SdpSession::controlUrl) or a track's.
  // No range: no Range header; npt from 0 open-ended: RangeHeader::nptFrom(0);
  // absolute: RangeHeader::clockFrom(start, end).
  unsigned sendPlay(std::string const& url, std::optional<RangeHeader> range, ResponseHandler handler,
                    double scale = 1.0);
  unsigned sendPause(std::string const& url, ResponseHandler handler);
  unsigned sendTeardown(std::string const& url, ResponseHandler handler);
  unsigned sendGetParameter(std::string const& url, std::string const& body, ResponseHandler handler);
  // Any method; the Session header is added once a session exists.
  unsigned sendRequest(std::string const& method, std::string const& uri, RtspHeaders extraHeaders,
                       std::string body, ResponseHandler handler);

  // Interleaved media. Handlers are called for every frame on the channel.
  void setChannelHandler(std::uint8_t channel, PacketHandler handler);
  void clearChannelHandlers();
  // Sends RTP or RTCP (e.g. receiver reports) on the connection; false
  // when not connected or the payload does not fit in one frame.
  bool sendInterleaved(std::uint8_t channel, std::uint8_t const* data, std::size_t size);

  // The open flag: set by the owner, cleared by every connection reset.
  bool isOpen() const { return open_; }
  void setOpen(bool open) { open_ = open; }
  // Runs at the end of every connection reset (see above).
  void setDisconnectHook(std::function<void()> hook) { disconnectHook_ = std::move(hook); }

  // Drops the connection and every waiting request without calling their
  // handlers, forgets the session, then runs the hook like any reset.
  void reset();

  // The current base URL without credentials (changed by redirects).
  std::string url() const;
  // Sets the base URL (credentials in it are used for authentication).
  void setUrl(std::string url);
  // Base for resolving the last DESCRIBE's SDP: Content-Base, else
  // Content-Location, else the request URL.
  std::string const& contentBase() const { return contentBase_; }
  std::string const& sessionId() const { return sessionId_; }
  // The server's session timeout T in seconds, 0 when it announced none.
  unsigned sessionTimeout() const { return sessionTimeout_; }
  // RTP-Info of the last successful PLAY, if it carried one.
  std::optional<RtpInfoHeader> const& rtpInfo() const { return rtpInfo_; }
  bool connected() const { return connection_ && connection_->connected(); }
  int verbosity() const { return settings_.verbosity; }
  std::string const& applicationName() const { return settings_.applicationName; }

 private:
  struct Request {
    unsigned cseq = 0;
    std::string method;
    std::string uri;
    RtspHeaders extraHeaders;
    std::string body;
    ResponseHandler handler;
    std::function<void(RtspResponse const&)> onSuccess;  // before the handler
    unsigned authRetries = 0;
    unsigned redirects = 0;
  };

  unsigned enqueue(Request request);
  void transmit(Request& request);
  std::string authorizationFor(Request const& request);
  bool openConnection(Request& request);
  void onConnected();
  void onData(char const* data, std::size_t size);
  void onConnectionClosed(int error, std::string const& message);
  void handleItem(RtspItem& item);
  void handleResponse(RtspResponse& response);
  void handleServerRequest(RtspRequest const& request);
  bool retryWithAuthentication(Request& request, RtspResponse const& response);
  bool followRedirect(Request& request, RtspResponse const& response);
  void completeRequest(Request& request, RtspResponse const& response);
  void noteSession(RtspResponse const& response);
  // Closes the connection, clears the open flag and runs the hook; returns
  // false when the client was destroyed by the hook.
  bool resetConnection();
  void failAll(std::deque<Request> requests, int error, std::string const& message);
  void trace(std::string const& text) const;

  EventLoop& loop_;
  Settings settings_;
  std::string baseUrl_;  // may hold credentials; never printed
  ClientAuthenticator authenticator_;
  std::unique_ptr<TcpConnection> connection_;
  RtspStreamParser parser_;
  std::deque<Request> awaitingConnection_;
  std::deque<Request> awaitingResponse_;
  unsigned nextCseq_ = 1;
  std::uint8_t nextChannel_ = 0;
  std::map<std::uint8_t, PacketHandler> channelHandlers_;
  std::string contentBase_;
  std::string sessionId_;
  unsigned sessionTimeout_ = 0;
  std::optional<RtpInfoHeader> rtpInfo_;
  bool open_ = false;
  std::function<void()> disconnectHook_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace media
