/*
 * Drives one RTSP pull as a chain of callbacks on the owner's event loop. open() sends DESCRIBE,
 * continueAfterDESCRIBE loads the SDP into scs_, and setupNextSubsession sends one SETUP at a
 * time, re-entered from continueAfterSETUP until no subsession is left, then sends PLAY for the
 * whole session. Each subsession that is set up gets a DummySink fed by the interleaved-channel
 * handlers from startReceiving, and a task sends RTCP receiver reports every five seconds while
 * any sink exists. A failed DESCRIBE or PLAY, a BYE that closes the last sink, or the end of a
 * timed range goes through shutdownStream, which closes the stream and calls the owner's
 * disconnect function.
 */
#include "rtmp/RelayRTSPClient.h"

#include <chrono>
#include <cstdint>
#include <iostream>
#include <optional>
#include <sstream>

#include "rtmp/DummySink.h"

namespace {

constexpr std::chrono::seconds kReceiverReportPeriod{5};
constexpr double kDurationSlackSeconds = 2.0;  // the source may run a little over its range

media::RtspClient::Settings coreSettings(int verbosity, char const* applicationName) {
  media::RtspClient::Settings settings;
  settings.verbosity = verbosity;
  // A null application name falls back to "RelayRTSPClient".
  settings.applicationName = applicationName ? applicationName : "RelayRTSPClient";
  return settings;
}

std::string channelText(unsigned first, unsigned second) {
  return std::to_string(first) + "-" + std::to_string(second);
}

timeval wallClock() {
  timeval t{};
  gettimeofday(&t, nullptr);
  return t;
}

}  // namespace

// A null URL is passed on as an empty string rather than dereferenced.
RelayRTSPClient::RelayRTSPClient(media::EventLoop& loop, char const* rtspURL, int verbosityLevel,
                                 char const* applicationName, unsigned bufferSize)
    : loop_(loop),
      verbosity_(verbosityLevel),
      bufferSize_(bufferSize),
      core_(loop, rtspURL ? rtspURL : "", coreSettings(verbosityLevel, applicationName)),
      scs_(loop) {
  // Connection loss inside the core reaches the owner through disconnectHandler.
  core_.setDisconnectHook([this] { disconnectHandler(); });
}

RelayRTSPClient::~RelayRTSPClient() {
  // The hook is cleared first, so nothing the core does during teardown calls back into this
  // half-destroyed object.
  core_.setDisconnectHook(nullptr);
  closeStream();
  // The owner hears of the end from here whatever state the stream was in; RtmpRelay ignores this
  // call while it is replacing the client or is stopped.
  if (disconnectFunc_) disconnectFunc_(disconnectData_);
  loop_.unscheduleDelayedTask(reportTask_);
  // The stream state goes next (timer, sinks, session), then the RTSP core.
}

int RelayRTSPClient::open() {
  // A second open() returns 0 and sends nothing.
  if (core_.isOpen()) return 0;
  // Marked open before DESCRIBE goes out, so an open() while the exchange is still pending sends
  // nothing more.
  core_.setOpen(true);
  unsigned const cseq = core_.sendDescribe(
      [this](int resultCode, std::string const& resultString) { continueAfterDESCRIBE(this, resultCode, resultString); });
  // The result is the CSeq of the DESCRIBE request.
  return static_cast<int>(cseq);
}

void RelayRTSPClient::disconnectHandler() {
  if (disconnectFunc_) disconnectFunc_(disconnectData_);
}

void RelayRTSPClient::log(std::string const& text) const {
  // Silent at verbosity 0 or below.
  if (verbosity_ <= 0) return;
  std::cerr << "[URL:\"" << core_.url() << "\"]: " << text << std::flush;
}

// ---- describe, set up, play ----------------------------------------------

void RelayRTSPClient::continueAfterDESCRIBE(RelayRTSPClient* client, int resultCode,
                                            std::string const& resultString) {
  if (resultCode != 0) {
    client->log("Failed to get a SDP description: " + resultString + "\n");
    return shutdownStream(client);
  }
  client->log("Got a SDP description:\n" + resultString + "\n");
  auto session = media::parseSdp(resultString, client->core_.contentBase());
  if (!session) {
    client->log("Failed to create a MediaSession object from the SDP description: "
                "the description has no \"v=\" line or a malformed \"m=\" line\n");
    return shutdownStream(client);
  }
  // The old handlers capture raw pointers to the old subsessions, so they must go before
  // setSession replaces them.
  client->core_.clearChannelHandlers();
  client->scs_.setSession(std::move(*session));
  if (client->scs_.subsessions().empty()) {
    client->log("This session has no media subsessions (i.e., no \"m=\" lines)\n");
    return shutdownStream(client);
  }
  setupNextSubsession(client);
}

bool RelayRTSPClient::initiate(RelaySubsession& subsession, std::string& why) const {
  // A prefix test: "RTP/AVP" passes, anything not starting with "RTP/" is skipped.
  if (subsession.track.protocol.rfind("RTP/", 0) != 0) {
    why = "the media is not carried over RTP (\"" + subsession.track.protocol + "\")";
    return false;
  }
  // A subsession with no codec name or with a clock rate of 0 cannot be framed, so it is skipped
  // rather than set up.
  if (subsession.codecName().empty() || subsession.rtpTimestampFrequency() == 0) {
    why = "no RTP payload format is known for payload type " + std::to_string(subsession.track.payloadType);
    return false;
  }
  return true;
}

void RelayRTSPClient::setupNextSubsession(RelayRTSPClient* client) {
  StreamClientState& scs = client->scs_;
  // Subsessions that fail initiate() are skipped; after one SETUP is sent the function returns,
  // and continueAfterSETUP calls it again for the next one.
  while ((scs.subsession = scs.nextSubsession()) != nullptr) {
    RelaySubsession& subsession = *scs.subsession;
    std::string why;
    if (!client->initiate(subsession, why)) {
      client->log("Failed to initiate the \"" + subsession.name() + "\" subsession: " + why + "\n");
      continue;
    }
    // Over TCP the interleaved channels stand where client ports would be.
    unsigned const first = client->setupsSent_ * 2;
    client->log("Initiated the \"" + subsession.name() + "\" subsession (client ports " +
                channelText(first, first + 1) + ")\n");
    ++client->setupsSent_;
    client->core_.sendSetup(subsession.track,
                            [client](int resultCode, std::string const& resultString, media::ChannelPair channels) {
                              continueAfterSETUP(client, resultCode, resultString, channels);
                            });
    return;
  }

  // Every subsession has had its SETUP: play the whole session.
  media::SdpSession const& session = scs.session();
  // A session with an absolute start time is played by clock range; otherwise it is played from
  // NPT 0, and its length becomes the duration for the end timer.
  std::optional<media::RangeHeader> range;
  std::string const absoluteStart = session.absoluteStartTime();
  if (!absoluteStart.empty()) {
    range = media::RangeHeader::clockFrom(absoluteStart, session.absoluteEndTime());
  } else {
    // continueAfterPLAY arms the end timer only when this is positive.
    scs.duration = session.playEndTime() - session.playStartTime();
    range = media::RangeHeader::nptFrom(0);
  }
  client->core_.sendPlay(
      session.controlUrl, range,
      [client](int resultCode, std::string const& resultString) { continueAfterPLAY(client, resultCode, resultString); },
      1.0);
}

void RelayRTSPClient::continueAfterSETUP(RelayRTSPClient* client, int resultCode, std::string const& resultString,
                                         media::ChannelPair channels) {
  // This is the subsession setupNextSubsession last chose; if there is none, the reply is dropped.
  RelaySubsession* subsession = client->scs_.subsession;
  if (subsession == nullptr) return;
  // A failed SETUP does not end the stream: the next subsession is still tried.
  if (resultCode != 0) {
    client->log("Failed to set up the \"" + subsession->name() + "\" subsession: " + resultString + "\n");
  } else {
    client->log("Set up the \"" + subsession->name() + "\" subsession (client ports " +
                channelText(channels.rtp, channels.rtcp) + ")\n");
    subsession->sink = DummySink::createNew(*subsession, client, client->bufferSize_);
    if (!subsession->sink) {
      client->log("Failed to create a data sink for the \"" + subsession->name() + "\" subsession\n");
    } else {
      client->log("Created a data sink for the \"" + subsession->name() + "\" subsession\n");
      // The confirmed channels are stored before startReceiving registers handlers on them.
      subsession->channels = channels;
      client->startReceiving(*subsession);
    }
  }
  // Called on every outcome, so the chain ends in PLAY once the subsessions run out.
  setupNextSubsession(client);
}

void RelayRTSPClient::continueAfterPLAY(RelayRTSPClient* client, int resultCode, std::string const& resultString) {
  if (resultCode != 0) {
    client->log("Failed to start playing session: " + resultString + "\n");
    return shutdownStream(client);
  }
  StreamClientState& scs = client->scs_;
  // For a 30-second range the timer fires after 32 s, that is 32000000 µs.
  if (scs.duration > 0) {
    scs.duration += kDurationSlackSeconds;
    // 64 bits: a long recording must not wrap into a short timer.
    auto const delay = std::chrono::microseconds(static_cast<std::int64_t>(scs.duration * 1000000));
    // Any earlier timer is cancelled, so a repeated PLAY never leaves two timers armed.
    client->loop_.unscheduleDelayedTask(scs.streamTimerTask);
    scs.streamTimerTask = client->loop_.scheduleDelayedTask(delay, [client] { streamTimerHandler(client); });
  }
  std::ostringstream text;
  text << "Started playing session";
  if (scs.duration > 0) text << " (for up to " << scs.duration << " seconds)";
  text << "...\n";
  client->log(text.str());
}

// ---- media ---------------------------------------------------------------

void RelayRTSPClient::startReceiving(RelaySubsession& subsession) {
  RelaySubsession* sub = &subsession;
  // The handlers hold a raw pointer to the subsession. It stays valid because closeSink and
  // continueAfterDESCRIBE remove the handlers before the sink or the session goes away.
  core_.setChannelHandler(sub->channels.rtp, [sub](std::uint8_t const* data, std::size_t size) {
    if (sub->sink) sub->sink->continuePlaying(data, size);
  });
  core_.setChannelHandler(sub->channels.rtcp, [this, sub](std::uint8_t const* data, std::size_t size) {
    if (!sub->sink) return;
    // A BYE closes this sink from inside the handler and may shut the whole stream down.
    if (sub->sink->onRtcp(data, size).byeReceived) subsessionByeHandler(sub, this);
  });
  // Only one report task exists; subsessions set up later are covered by the same task.
  if (reportTask_ == 0) {
    reportTask_ = loop_.scheduleDelayedTask(kReceiverReportPeriod, [this] {
      // The token is cleared before the run, so sendReceiverReports may schedule the next one.
      reportTask_ = 0;
      sendReceiverReports();
    });
  }
}

void RelayRTSPClient::sendReceiverReports() {
  bool anySink = false;
  timeval const now = wallClock();
  for (auto& subsession : scs_.subsessions()) {
    if (!subsession->sink) continue;
    anySink = true;
    std::vector<std::uint8_t> const report = subsession->sink->receiverReport(now);
    core_.sendInterleaved(subsession->channels.rtcp, report.data(), report.size());
  }
  // Rescheduling stops once no sink remains.
  if (anySink && reportTask_ == 0) {
    reportTask_ = loop_.scheduleDelayedTask(kReceiverReportPeriod, [this] {
      reportTask_ = 0;
      sendReceiverReports();
    });
  }
}

void RelayRTSPClient::closeSink(RelaySubsession& subsession) {
  // The channels stay recorded in the subsession, but no data reaches it after this.
  subsession.sink.reset();
  core_.setChannelHandler(subsession.channels.rtp, nullptr);
  core_.setChannelHandler(subsession.channels.rtcp, nullptr);
}

void RelayRTSPClient::subsessionByeHandler(RelaySubsession* subsession, RelayRTSPClient* client) {
  client->log("Received RTCP \"BYE\" on \"" + subsession->name() + "\" subsession\n");
  subsessionAfterPlaying(subsession, client);
}

void RelayRTSPClient::subsessionAfterPlaying(RelaySubsession* subsession, RelayRTSPClient* client) {
  client->closeSink(*subsession);
  // The stream ends only when the last open sink has closed.
  for (auto const& other : client->scs_.subsessions()) {
    if (other->sink) return;
  }
  shutdownStream(client);
}

// ---- the end -------------------------------------------------------------

void RelayRTSPClient::streamTimerHandler(RelayRTSPClient* client) {
  // The token is spent, so closeStream's unschedule does not touch it.
  client->scs_.streamTimerTask = 0;
  shutdownStream(client);
}

void RelayRTSPClient::shutdownStream(RelayRTSPClient* client, int) {
  client->closeStream();
  client->disconnectHandler();
}

void RelayRTSPClient::closeStream() {
  bool closedAny = false;
  // Before a successful DESCRIBE there is no session, so there are no sinks to close and no
  // TEARDOWN to send.
  if (scs_.hasSession()) {
    for (auto& subsession : scs_.subsessions()) {
      if (!subsession->sink) continue;
      closeSink(*subsession);
      closedAny = true;
    }
    // Only on the connection that carries the session: a new one would
    // not know it.
    if (closedAny && core_.connected()) core_.sendTeardown(scs_.session().controlUrl, nullptr);
  }
  loop_.unscheduleDelayedTask(reportTask_);
  loop_.unscheduleDelayedTask(scs_.streamTimerTask);
  log("Closing the stream.\n");
  // Clearing the flag lets a later open() send DESCRIBE again.
  core_.setOpen(false);
}
