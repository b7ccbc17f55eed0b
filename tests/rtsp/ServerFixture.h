#pragma once
// An RTSP server core on its own loop thread with scripted published
// sessions, for tests that play the viewer side with TestViewer.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "media/CredentialStore.h"
#include "media/net/EventLoop.h"
#include "media/net/RtspServer.h"

namespace vtx::test {

// A track that records what the server asked of it.
class ScriptedTrack : public media::PublishedTrack {
 public:
  using PublishedTrack::PublishedTrack;
  std::vector<unsigned> opened;  // client session ids
  int closed = 0;
  std::optional<media::StreamPosition> at;
  std::optional<media::StreamPosition> position() const override { return at; }

 protected:
  void openStream(unsigned clientSessionId) override { opened.push_back(clientSessionId); }
  void closeStream() override { ++closed; }
};

class ScriptedSession : public media::PublishedSession {
 public:
  ScriptedSession(std::string name, std::size_t tracks, std::shared_ptr<std::atomic<bool>> destroyed = nullptr,
                  std::string tag = "v1");
  ~ScriptedSession() override;
  std::string sdpDescription() override;
  ScriptedTrack& scripted(std::size_t index) const { return static_cast<ScriptedTrack&>(*track(index)); }

 private:
  std::shared_ptr<std::atomic<bool>> destroyed_;
  std::string tag_;
};

class ServerFixture {
 public:
  explicit ServerFixture(media::RtspServer::Settings settings = defaults());
  ~ServerFixture();

  static media::RtspServer::Settings defaults();
  unsigned short port() const { return port_; }
  media::EventLoop& loop() { return loop_; }
  media::RtspServer& server() { return *server_; }
  media::CredentialStore& credentials() { return credentials_; }
  // Publishes a scripted session on the loop and returns it.
  ScriptedSession* publish(std::string const& name, std::size_t tracks,
                           std::shared_ptr<std::atomic<bool>> destroyed = nullptr, std::string tag = "v1");
  // Hands packets to a track on the loop, as a source would.
  void deliverRtp(ScriptedSession* session, std::size_t track, std::string const& bytes);
  void deliverRtcp(ScriptedSession* session, std::size_t track, std::string const& bytes);

 private:
  unsigned short port_;
  media::EventLoop loop_;
  std::atomic<char> watch_{0};
  media::CredentialStore credentials_;
  std::unique_ptr<media::RtspServer> server_;
  std::thread thread_;
};

// An RTP packet with the given sequence number and a payload of `size` bytes.
std::string rtpPacket(std::uint16_t sequence, std::size_t size = 100, std::uint32_t ssrc = 0x11223344);

}  // namespace vtx::test
