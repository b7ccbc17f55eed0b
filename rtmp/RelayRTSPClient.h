#pragma once
#include <sys/time.h>

#include <string>

#include "media/net/EventLoop.h"
#include "media/RtpReceiver.h"
#include "media/net/RtspClient.h"
#include "rtmp/StreamClientState.h"

// The pusher's pull client: describes the source, sets up every subsession
// with RTP interleaved on the RTSP connection, plays, and hands every frame
// untouched to its owner's after-frame-out function. When the stream ends
// or the connection is lost it calls the disconnect function and waits to
// be destroyed; it never retries and never destroys itself.
//
// Lives on its owner's event loop; every callback runs on that loop's
// thread. The owner may destroy it only there, or once the loop has stopped.
class RelayRTSPClient {
 public:
  using AfterFrameOutFunc = void (*)(void* clientData, unsigned char const* frame, unsigned frameSize,
                                     RelaySubsession const* subsession, timeval presentationTime);
  using DisconnectFunc = void (*)(void* clientData);

  // Over TCP only: there is no HTTP tunnelling and no socket to adopt.
  RelayRTSPClient(media::EventLoop& loop, char const* rtspURL, int verbosityLevel, char const* applicationName,
                  unsigned bufferSize = media::RtpReceiver::kDefaultMaxFrameSize);
  ~RelayRTSPClient();
  RelayRTSPClient(RelayRTSPClient const&) = delete;
  RelayRTSPClient& operator=(RelayRTSPClient const&) = delete;

  // Sends DESCRIBE unless the client is open already. A failure noticed at
  // once (URL that does not parse) reaches the disconnect function before
  // this returns.
  int open();
  bool isOpen() const { return core_.isOpen(); }

  void setAfterFrameOutFunc(AfterFrameOutFunc func, void* clientData) {
    afterFrameOutFunc_ = func;
    afterFrameOutData_ = clientData;
  }
  void setDisconnectFunc(DisconnectFunc func, void* clientData) {
    disconnectFunc_ = func;
    disconnectData_ = clientData;
  }
  AfterFrameOutFunc afterFrameOutFunc() const { return afterFrameOutFunc_; }
  void* afterFrameOutData() const { return afterFrameOutData_; }

  // Runs after every connection reset and every shutdown.
  void disconnectHandler();

  std::string url() const { return core_.url(); }

 private:
  static void continueAfterDESCRIBE(RelayRTSPClient* client, int resultCode, std::string const& resultString);
  static void setupNextSubsession(RelayRTSPClient* client);
  static void continueAfterSETUP(RelayRTSPClient* client, int resultCode, std::string const& resultString,
                                 media::ChannelPair channels);
  static void continueAfterPLAY(RelayRTSPClient* client, int resultCode, std::string const& resultString);
  static void subsessionAfterPlaying(RelaySubsession* subsession, RelayRTSPClient* client);
  static void subsessionByeHandler(RelaySubsession* subsession, RelayRTSPClient* client);
  static void streamTimerHandler(RelayRTSPClient* client);
  static void shutdownStream(RelayRTSPClient* client, int exitCode = 1);

  // Shutdown steps shared with the destructor: closes the sinks (TEARDOWN
  // when one was open), prints, clears the open flag.
  void closeStream();
  bool initiate(RelaySubsession& subsession, std::string& why) const;
  void startReceiving(RelaySubsession& subsession);
  void closeSink(RelaySubsession& subsession);
  void sendReceiverReports();
  void log(std::string const& text) const;

  media::EventLoop& loop_;
  int verbosity_;
  unsigned bufferSize_;
  media::RtspClient core_;
  StreamClientState scs_;
  AfterFrameOutFunc afterFrameOutFunc_ = nullptr;
  DisconnectFunc disconnectFunc_ = nullptr;
  void* afterFrameOutData_ = nullptr;
  void* disconnectData_ = nullptr;
  media::EventLoop::TaskToken reportTask_ = 0;
  unsigned setupsSent_ = 0;
};
