/*
 * Runs a pusher's relay thread. doWork blocks to connect the RTMP link, starts the RTSP pull, then
 * runs the event loop until watch_ becomes 1. Frames arrive in afterFrameOut and pass to frames_
 * together with the link. A missing link or a lost RTSP client each keeps at most one pending
 * retry after kReconnectInterval. stop() sets watch_ and joins before it cancels tasks and
 * destroys the client and the link, so none of this runs alongside the loop.
 */
#include "rtmp/RtmpRelay.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>

#include "media/RtspUrl.h"
#include "rtmp/RelayRTSPClient.h"
#include "rtmp/RelaySubsession.h"
#include "rtmp/RtmpLink.h"

namespace {

constexpr unsigned kMinBufferSize = 300000;
constexpr int kClientVerbosity = 2;
constexpr char kApplicationName[] = "RelayRTSPClient";

// URLs as printed: never with the user name and password they may carry.
std::string withoutUserInfo(std::string const& url) {
  if (auto parsed = media::RtspUrl::parse(url)) return parsed->withoutCredentials();
  auto const scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  auto const hostStart = scheme + 3;
  auto const pathStart = url.find('/', hostStart);
  auto const at = url.rfind('@', pathStart == std::string::npos ? url.size() : pathStart);
  // An '@' before the host start is left as it is.
  if (at == std::string::npos || at < hostStart) return url;
  return url.substr(0, hostStart) + url.substr(at + 1);
}

void printLine(std::string const& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace

RtmpRelay::RtmpRelay(std::string rtspUrl, std::string rtmpUrl, unsigned bufferSize)
    : rtspUrl_(std::move(rtspUrl)), rtmpUrl_(std::move(rtmpUrl)), bufferSize_(std::max(bufferSize, kMinBufferSize)) {}

RtmpRelay::~RtmpRelay() { stop(); }

void RtmpRelay::start() {
  if (watch_.load() == 0) return;
  // Cleared before the thread starts, so running() is true at once and the loop does not exit
  // immediately.
  watch_ = 0;
  thread_ = std::thread(doWork, this);
}

void RtmpRelay::stop() {
  watch_ = 1;
  // The join returns once the loop has seen watch_ set to 1.
  if (thread_.joinable()) thread_.join();
  // The loop has ended: its objects may be touched from here.
  loop_.unscheduleDelayedTask(rtspReconnectTask_);
  loop_.unscheduleDelayedTask(rtmpReconnectTask_);
  client_.reset();  // TEARDOWN when it was playing; its disconnect call finds us stopped
  frames_.forgetParameterSets();
  link_.reset();
}

void RtmpRelay::doWork(RtmpRelay* relay) {
  // A send to a server that went away must fail with EPIPE, not end the process.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

  // This blocks for up to kRtmpTimeoutSeconds per wait before the RTSP side starts. On failure
  // link_ stays null and afterFrameOut schedules the retries.
  relay->connectRtmp(relay->rtmpUrl_);
  relay->connectRtspAsync(relay->rtspUrl_);
  relay->loop_.run(relay->watch_);
}

// ---- RTMP side -------------------------------------------------------------

int RtmpRelay::connectRtmp(std::string const& url) {
  frames_.newLink();
  // The old link is dropped before the attempt, so a failed attempt leaves isConnectRtmp() false.
  link_.reset();
  auto link = std::make_unique<RtmpLink>();
  if (!link->connect(url, kRtmpTimeoutSeconds)) {
    printLine("connect to " + withoutUserInfo(url) + " failed.");
    return 0;
  }
  link_ = std::move(link);
  printLine("connect to " + withoutUserInfo(url) + " success.");
  return 1;
}

bool RtmpRelay::isConnectRtmp() const { return link_ && link_->isConnected(); }

void RtmpRelay::rtmpReconnect(void* data) {
  auto* relay = static_cast<RtmpRelay*>(data);
  relay->connectRtmp(relay->rtmpUrl_);
  // Cleared after the attempt, so afterFrameOut can schedule another one if this attempt failed.
  relay->rtmpReconnectTask_ = 0;  // it has run
}

// ---- RTSP side -------------------------------------------------------------

void RtmpRelay::connectRtspAsync(std::string const& url) {
  if (client_) {
    // The old client's destructor calls rtspDisconnect; the flag keeps that call from scheduling a
    // reconnect.
    replacingClient_ = true;
    client_.reset();
    replacingClient_ = false;
  }
  printLine("connecting to " + withoutUserInfo(url) + " ...");
  client_ = std::make_unique<RelayRTSPClient>(loop_, url.c_str(), kClientVerbosity, kApplicationName, bufferSize_);
  client_->setAfterFrameOutFunc(afterFrameOut, this);
  client_->setDisconnectFunc(rtspDisconnect, this);
  // A failure noticed at once calls rtspDisconnect with client_ already set, which schedules the
  // next attempt.
  client_->open();
}

void RtmpRelay::rtspDisconnect(void* data) {
  auto* relay = static_cast<RtmpRelay*>(data);
  // No retry while a client is being replaced, while one is already pending, or once stop() has
  // set watch_.
  if (relay->replacingClient_ || relay->rtspReconnectTask_ != 0 || relay->watch_.load() != 0) return;
  relay->rtspReconnectTask_ =
      relay->loop_.scheduleDelayedTask(kReconnectInterval, [relay] { rtspReconnect(relay); });
}

void RtmpRelay::rtspReconnect(void* data) {
  auto* relay = static_cast<RtmpRelay*>(data);
  // Cleared first: a failure the new client reports at once schedules the
  // next attempt, so a source that comes back is always picked up.
  relay->rtspReconnectTask_ = 0;
  relay->connectRtspAsync(relay->rtspUrl_);
}

// ---- frames ----------------------------------------------------------------

void RtmpRelay::afterFrameOut(void* data, unsigned char const* frame, unsigned frameSize,
                              RelaySubsession const* subsession, timeval presentationTime) {
  auto* relay = static_cast<RtmpRelay*>(data);
  if (subsession == nullptr) return;
  if (!relay->isConnectRtmp()) {
    // Frames that arrive while the RTMP link is down are dropped; one reconnect is kept pending at
    // a time, and none once stopping.
    if (relay->rtmpReconnectTask_ == 0 && relay->watch_.load() == 0) {
      relay->rtmpReconnectTask_ =
          relay->loop_.scheduleDelayedTask(kReconnectInterval, [relay] { rtmpReconnect(relay); });
    }
    return;
  }
  relay->frames_.afterFrameOut(*relay->link_, frame, frameSize, *subsession, presentationTime);
}
