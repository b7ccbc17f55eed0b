/*
 * Drives the connection to the source through DESCRIBE, liveness OPTIONS, queued SETUPs, PLAY,
 * PAUSE and reset, each step a response callback or a delayed task on the event loop. Five task
 * tokens record what is pending, and each is zeroed inside its own task. reset cancels them all
 * and clears the counters and flags. While a reset is pending, DESCRIBE and SETUP failures stop
 * there and leave the restart to it. The session gets the SDP back and supplies the tracks that
 * SETUP, PLAY and PAUSE name.
 */
#include "rtsp/ProxyRTSPClient.h"

#include <algorithm>

#include "media/MethodList.h"
#include "rtsp/ProxyLog.h"
#include "rtsp/ProxyServerMediaSession.h"
#include "rtsp/ProxyServerMediaSubsession.h"

namespace {

// Builds the settings in a helper so that rtsp_ can be constructed in the initializer list.
media::RtspClient::Settings clientSettings(int verbosityLevel, char const* applicationName) {
  media::RtspClient::Settings settings;
  settings.verbosity = verbosityLevel;
  settings.applicationName = applicationName;
  return settings;
}

}  // namespace

ProxyRTSPClient::ProxyRTSPClient(ProxyServerMediaSession& session, media::EventLoop& loop, std::string const& url,
                                 int verbosityLevel, char const* applicationName)
    : session_(session),
      loop_(loop),
      verbosityLevel_(verbosityLevel),
      className_(applicationName),
      sourceUrl_(url),
      rtsp_(loop, url, clientSettings(verbosityLevel, applicationName)) {
  // A lost connection ends up in onDisconnect, which may schedule a reset.
  rtsp_.setDisconnectHook([this] { onDisconnect(); });
}

// Each pending task captures this, so all five are cancelled before the members go away.
ProxyRTSPClient::~ProxyRTSPClient() {
  loop_.unscheduleDelayedTask(livenessCommandTask_);
  loop_.unscheduleDelayedTask(describeCommandTask_);
  loop_.unscheduleDelayedTask(subsessionTimerTask_);
  loop_.unscheduleDelayedTask(resetTask_);
  loop_.unscheduleDelayedTask(receiverReportTask_);
}

std::string ProxyRTSPClient::describe() const { return std::string(className()) + "[" + url() + "]"; }

void ProxyRTSPClient::log(std::string const& text) const {
  if (verbosityLevel_ > 0) proxyLog(text);
}

// ---- connection ----------------------------------------------------------------

void ProxyRTSPClient::connectToServer() {
  // onDisconnect clears connectionExpected_, so the first request after a loss gets past this
  // guard and reopens.
  if (connectionExpected_) return;
  connectionExpected_ = true;
  rtsp_.setOpen(true);
  // A connection opened after a DESCRIBE has completed means the earlier one was lost, so the
  // source is described afresh.
  if (describeDone_) {
    log(std::string(className()) + "::connectToServer calling scheduleReset()\n");
    scheduleReset();
  }
}

void ProxyRTSPClient::onDisconnect() {
  connectionExpected_ = false;
  // A described source whose connection is gone starts over.
  if (resetting_ || !session_.clientMediaSession()) return;
  scheduleReset();
}

// ---- DESCRIBE ------------------------------------------------------------------

void ProxyRTSPClient::sendDESCRIBE() {
  connectToServer();
  rtsp_.sendDescribe([this](int code, std::string const& text) { continueAfterDESCRIBE(code, text); });
}

void ProxyRTSPClient::continueAfterDESCRIBE(int resultCode, std::string const& resultString) {
  // This is set on failure as well, so a later reconnect through connectToServer also schedules a
  // reset.
  describeDone_ = true;
  if (resultCode == 0) {
    session_.continueAfterDESCRIBE(resultString);
    scheduleLivenessCommand();
    return;
  }
  // A reset on its way describes afresh by itself.
  if (resetPending()) return;
  log(describe() + ": RTSP \"DESCRIBE\" command failed; trying again in " + std::to_string(describeRetryDelay_) +
      " seconds\n");
  scheduleDESCRIBECommand();
}

void ProxyRTSPClient::scheduleDESCRIBECommand() {
  // The delay is describeRetryDelay_, which only reset() sets, back to kDescribeRetrySeconds.
  // Nothing here grows it, so retries come every 5 seconds. The token is zeroed before the send so
  // that it no longer reads as pending.
  loop_.rescheduleDelayedTask(describeCommandTask_, std::chrono::seconds(describeRetryDelay_), [this] {
    describeCommandTask_ = 0;
    sendDESCRIBE();
  });
}

// ---- liveness --------------------------------------------------------------------

void ProxyRTSPClient::scheduleLivenessCommand() {
  // A 60-second session timeout gives 60 × 500000 µs = 30 s, half the timeout. A timeout of 0
  // falls back to kDefaultLivenessDelay. The 64-bit product keeps large timeouts from overflowing.
  unsigned timeout = rtsp_.sessionTimeout();
  std::chrono::microseconds delay =
      timeout > 0 ? std::chrono::microseconds(std::uint64_t{timeout} * 500000u) : kDefaultLivenessDelay;
  loop_.rescheduleDelayedTask(livenessCommandTask_, delay, [this] {
    livenessCommandTask_ = 0;
    sendLivenessCommand();
  });
}

void ProxyRTSPClient::sendLivenessCommand() {
  connectToServer();
  rtsp_.sendOptions([this](int code, std::string const& publicMethods) {
    // A failed OPTIONS never counts as support for GET_PARAMETER; otherwise the method list of the
    // response is searched.
    continueAfterLivenessCommand(code, code == 0 && media::methodListContains(publicMethods, "GET_PARAMETER"));
  });
}

void ProxyRTSPClient::continueAfterLivenessCommand(int resultCode, bool serverSupportsGetParameter) {
  if (resultCode != 0) {
    serverSupportsGetParameter_ = false;
    // Any nonzero code schedules a reset. Only a negative one is logged, as a negated errno, so
    // -104 prints errno 104.
    if (resultCode < 0)
      log(describe() + ": lost connection to server ('errno': " + std::to_string(-resultCode) +
          ").  Scheduling reset...\n");
    scheduleReset();
    return;
  }
  serverSupportsGetParameter_ = serverSupportsGetParameter;
  scheduleLivenessCommand();
}

// ---- SETUP and PLAY -----------------------------------------------------------------

void ProxyRTSPClient::viewerNeedsTrack(ProxyServerMediaSubsession& subsession) {
  // A track that is already set up needs only PLAY: when nothing has played since the last reset
  // or full PAUSE, or when this track alone was paused.
  if (subsession.setUp()) {
    // The stream was paused when its viewers left; resume it.
    if (!playSent_ || subsession.paused()) sendPLAY();
    return;
  }
  // A request for a track that is already queued is dropped.
  if (std::find(setupQueue_.begin(), setupQueue_.end(), &subsession) != setupQueue_.end()) return;
  setupQueue_.push_back(&subsession);
  // One SETUP at a time: some servers mishandle pipelined ones.
  if (setupQueue_.size() == 1) sendSETUP(subsession);
}

void ProxyRTSPClient::sendSETUP(ProxyServerMediaSubsession& subsession) {
  connectToServer();
  // The response callback starts reception on the granted channels for this subsession before the
  // queue moves on.
  ProxyServerMediaSubsession* target = &subsession;
  rtsp_.sendSetup(subsession.sourceTrack(),
                  [this, target](int code, std::string const&, media::ChannelPair channels) {
                    if (code == 0) target->startReceiving(channels);
                    continueAfterSETUP(code);
                  });
  // The track is counted and marked set up when the request is sent, before any response.
  ++numSetupsDone_;
  subsession.setSetUp(true);
}

void ProxyRTSPClient::continueAfterSETUP(int resultCode) {
  cancelSubsessionTimer();
  // The front entry is the subsession this response belongs to.
  if (!setupQueue_.empty()) setupQueue_.pop_front();
  if (resultCode != 0 || resetPending()) {
    setupQueue_.clear();  // the queue ends here: no further SETUP, no PLAY
    return;
  }
  // The source's session timeout is known now: keep its session alive.
  if (rtsp_.sessionTimeout() > 0) scheduleLivenessCommand();
  if (!setupQueue_.empty()) {
    sendSETUP(*setupQueue_.front());
    return;
  }
  // Take a source with 2 tracks. After both SETUPs numSetupsDone_ is 2 and PLAY goes out. After
  // only the first, the timer gives viewers 5 s to ask for the second before PLAY.
  if (numSetupsDone_ >= session_.trackCount()) {
    if (!playSent_) sendPLAY();
  } else {
    startSubsessionTimer();  // other tracks may still be asked for
  }
}

void ProxyRTSPClient::startSubsessionTimer() {
  // On expiry PLAY covers whichever tracks are set up by then.
  loop_.rescheduleDelayedTask(subsessionTimerTask_, kSubsessionTimeout, [this] {
    subsessionTimerTask_ = 0;
    if (!playSent_) sendPLAY();
  });
}

void ProxyRTSPClient::sendPLAY() {
  // Without a described source no request goes out, but the flags below are still updated.
  if (media::SdpSession const* source = session_.clientMediaSession()) {
    connectToServer();
    rtsp_.sendPlay(source->controlUrl, std::nullopt, [this](int code, std::string const&) { continueAfterPLAY(code); });
  }
  playSent_ = true;
  // Every track is marked playing because the PLAY names the whole session's control URL.
  for (std::size_t i = 0; i < session_.trackCount(); ++i) session_.subsession(i).setPaused(false);
  // The nonzero token keeps a later PLAY from starting a second report loop.
  if (receiverReportTask_ == 0) sendReceiverReports();
}

void ProxyRTSPClient::continueAfterPLAY(int resultCode) {
  // A failed PLAY is reported only.
  log(std::string(className()) + "::continueAfterPLAY resultCode:" + std::to_string(resultCode) + "\n");
}

void ProxyRTSPClient::sendReceiverReports() {
  receiverReportTask_ = loop_.scheduleDelayedTask(kReceiverReportPeriod, [this] {
    receiverReportTask_ = 0;
    for (std::size_t i = 0; i < session_.trackCount(); ++i) session_.subsession(i).sendReceiverReport();
    // The task reschedules itself, so reports go out every 5 s until reset() or destruction
    // cancels it.
    sendReceiverReports();
  });
}

// ---- viewers leaving ---------------------------------------------------------------

void ProxyRTSPClient::trackReleased(ProxyServerMediaSubsession& subsession) {
  // There is nothing to pause for a track never set up, or while no PLAY is outstanding.
  if (!subsession.setUp() || !playSent_) return;
  media::SdpSession const* source = session_.clientMediaSession();
  if (!source) return;
  connectToServer();
  if (session_.referenceCount() > 1) {
    // Other viewers still watch other tracks: pause this one only.
    rtsp_.sendPause(subsession.sourceTrack().controlUrl, {});
    subsession.setPaused(true);
    return;
  }
  // No other viewer is left, so the whole source session is paused and a reset is scheduled, which
  // closes the viewers' sessions and describes afresh.
  rtsp_.sendPause(source->controlUrl, {});
  playSent_ = false;
  scheduleReset();
}

void ProxyRTSPClient::sendTeardown() {
  media::SdpSession const* source = session_.clientMediaSession();
  // A TEARDOWN goes out only over an open connection; a closed one is not reopened for it.
  if (source && rtsp_.connected()) rtsp_.sendTeardown(source->controlUrl, {});
}

// ---- reset -----------------------------------------------------------------------------

void ProxyRTSPClient::scheduleReset() {
  log(std::string(className()) + "::scheduleReset\n");
  // resetTask_ stays nonzero until the task runs, which is what resetPending reports to the SETUP
  // and DESCRIBE handlers.
  loop_.rescheduleDelayedTask(resetTask_, kResetDelay, [this] {
    resetTask_ = 0;
    doReset();
  });
}

void ProxyRTSPClient::doReset() {
  log(describe() + "::doReset\n");
  // The client state and connection are cleared first, then the session drops its viewers and
  // tracks. The URL the client was built with is restored before the new DESCRIBE.
  reset();
  session_.resetDESCRIBEState();
  rtsp_.setUrl(sourceUrl_);
  sendDESCRIBE();
}

void ProxyRTSPClient::reset() {
  loop_.unscheduleDelayedTask(livenessCommandTask_);
  loop_.unscheduleDelayedTask(describeCommandTask_);
  loop_.unscheduleDelayedTask(subsessionTimerTask_);
  loop_.unscheduleDelayedTask(resetTask_);
  loop_.unscheduleDelayedTask(receiverReportTask_);
  numSetupsDone_ = 0;
  describeRetryDelay_ = kDescribeRetrySeconds;
  playSent_ = false;
  describeDone_ = false;
  setupQueue_.clear();
  // This brackets rtsp_.reset() so that onDisconnect returns early if that call raises it.
  resetting_ = true;
  rtsp_.reset();
  resetting_ = false;
}
