#pragma once
// The RTSP client a proxy session talks to its source with: one connection,
// media interleaved on it. DESCRIBE at creation and every 5 seconds while it
// fails; OPTIONS as liveness command; SETUP of the tracks viewers ask for,
// one at a time, then PLAY; PAUSE when viewers leave; a reset (everything
// dropped, DESCRIBE afresh) 0.1 s after the last viewer has gone, a BYE from
// the source, a failed liveness command or a lost connection.
#include <chrono>
#include <deque>
#include <string>

#include "media/net/EventLoop.h"
#include "media/net/RtspClient.h"

class ProxyServerMediaSession;
class ProxyServerMediaSubsession;

class ProxyRTSPClient {
 public:
  static constexpr unsigned kDescribeRetrySeconds = 5;
  static constexpr std::chrono::microseconds kResetDelay{100000};
  static constexpr std::chrono::microseconds kSubsessionTimeout{5000000};
  static constexpr std::chrono::microseconds kDefaultLivenessDelay{30000000};
  static constexpr std::chrono::seconds kReceiverReportPeriod{5};

  // `verbosityLevel` >= 1: diagnostics, and every request and response traced.
  ProxyRTSPClient(ProxyServerMediaSession& session, media::EventLoop& loop, std::string const& url,
                  int verbosityLevel, char const* applicationName = "ProxyRTSPClient");
  virtual ~ProxyRTSPClient();
  ProxyRTSPClient(ProxyRTSPClient const&) = delete;
  ProxyRTSPClient& operator=(ProxyRTSPClient const&) = delete;

  std::string url() const { return rtsp_.url(); }
  // "ProxyRTSPClient[<url>]"
  std::string describe() const;
  char const* className() const { return className_; }
  media::RtspClient& rtsp() { return rtsp_; }
  bool playSent() const { return playSent_; }
  unsigned numSetupsDone() const { return numSetupsDone_; }

  void sendDESCRIBE();
  // A viewer set up a track whose stream was not open (createNewStreamSource).
  virtual void viewerNeedsTrack(ProxyServerMediaSubsession& subsession);
  // The last viewer of a track has gone (closeStreamSource).
  void trackReleased(ProxyServerMediaSubsession& subsession);
  void scheduleReset();
  // At destruction of the session, while the source is described.
  void sendTeardown();

 protected:
  void sendSETUP(ProxyServerMediaSubsession& subsession);
  void sendPLAY();
  virtual void continueAfterSETUP(int resultCode);
  void startSubsessionTimer();
  void cancelSubsessionTimer() { loop_.unscheduleDelayedTask(subsessionTimerTask_); }
  void scheduleLivenessCommand();
  bool resetPending() const { return resetTask_ != 0; }
  void log(std::string const& text) const;

  ProxyServerMediaSession& session_;
  media::EventLoop& loop_;
  int verbosityLevel_;

 private:
  void continueAfterDESCRIBE(int resultCode, std::string const& resultString);
  void scheduleDESCRIBECommand();
  void sendLivenessCommand();
  void continueAfterLivenessCommand(int resultCode, bool serverSupportsGetParameter);
  void continueAfterPLAY(int resultCode);
  void sendReceiverReports();
  void reset();
  void doReset();
  // Every request may open a new connection; one opened after the first
  // DESCRIBE means the old one was lost, which calls for a reset.
  void connectToServer();
  void onDisconnect();

  char const* className_;
  std::string sourceUrl_;  // may hold credentials; never printed
  media::RtspClient rtsp_;
  std::deque<ProxyServerMediaSubsession*> setupQueue_;
  unsigned numSetupsDone_ = 0;
  unsigned describeRetryDelay_ = kDescribeRetrySeconds;
  bool serverSupportsGetParameter_ = false;
  bool playSent_ = false;
  bool describeDone_ = false;
  bool connectionExpected_ = false;
  bool resetting_ = false;
  media::EventLoop::TaskToken livenessCommandTask_ = 0;
  media::EventLoop::TaskToken describeCommandTask_ = 0;
  media::EventLoop::TaskToken subsessionTimerTask_ = 0;
  media::EventLoop::TaskToken resetTask_ = 0;
  media::EventLoop::TaskToken receiverReportTask_ = 0;
};
