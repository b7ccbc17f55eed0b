/*
 * Runs a real RTSP server on its own event-loop thread and publishes scripted sessions. Their
 * tracks record which client sessions the server opens and how often it closes them, and they
 * report a position the test sets. Tests reach the server, sessions and tracks through loop_.call,
 * which returns the lambda's result, so deliveries and publishes go through the loop. The
 * constructor listens before the loop thread starts; the destructor sets watch_ to stop run(),
 * joins, and only then frees the server.
 */
#include "ServerFixture.h"

#include "media/SdpWriter.h"
#include "media/net/PacketSink.h"
#include "support/TestSupport.h"

namespace vtx::test {

ScriptedSession::ScriptedSession(std::string name, std::size_t tracks, std::shared_ptr<std::atomic<bool>> destroyed,
                                 std::string tag)
    : PublishedSession(std::move(name)), destroyed_(std::move(destroyed)), tag_(std::move(tag)) {
  // Tracks are numbered from 1, and servedTrackControl(i) names each one; a session with two
  // tracks gets the controls for 1 and 2.
  for (std::size_t i = 1; i <= tracks; ++i) addTrack(std::make_unique<ScriptedTrack>(media::servedTrackControl(i)));
}

ScriptedSession::~ScriptedSession() {
  // The flag lets a test see the destruction after the server has taken ownership of the session.
  if (destroyed_) *destroyed_ = true;
}

std::string ScriptedSession::sdpDescription() {
  // The `tag` goes into the s= line so tests can tell which session under a name was described.
  // Each track adds one H264 video section whose control is the track's own id.
  std::string sdp = "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=" + tag_ + "\r\nt=0 0\r\na=control:*\r\n";
  for (std::size_t i = 0; i < trackCount(); ++i)
    sdp += "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:" + track(i)->trackId() + "\r\n";
  return sdp;
}

media::RtspServer::Settings ServerFixture::defaults() {
  media::RtspServer::Settings settings;
  settings.port = freePort();
  return settings;
}

ServerFixture::ServerFixture(media::RtspServer::Settings settings) : port_(settings.port) {
  server_ = std::make_unique<media::RtspServer>(loop_, settings, &credentials_);
  std::string error;
  // A failed listen throws with the server's error text rather than leaving a fixture with no
  // server.
  if (!server_->listen(error)) throw std::runtime_error(error);
  thread_ = std::thread([this] { loop_.run(watch_); });
  // Waits up to 2 seconds for the loop to run, so the first request of a test does not race the
  // thread start.
  eventually([this] { return loop_.running(); }, std::chrono::milliseconds(2000));
}

ServerFixture::~ServerFixture() {
  // watch_ is the value run() was given; setting it to 1 stops the loop. The join comes before the
  // server is freed, so no loop work can touch it afterwards.
  watch_ = 1;
  thread_.join();
  server_.reset();
}

ScriptedSession* ServerFixture::publish(std::string const& name, std::size_t tracks,
                                        std::shared_ptr<std::atomic<bool>> destroyed, std::string tag) {
  // The session is built and added inside the loop call. The raw pointer returned points to a
  // session the server now owns.
  return loop_.call([&] {
    auto session = std::make_unique<ScriptedSession>(name, tracks, std::move(destroyed), tag);
    ScriptedSession* raw = session.get();
    server_->addPublishedSession(std::move(session));
    return raw;
  });
}

void ServerFixture::deliverRtp(ScriptedSession* session, std::size_t track, std::string const& bytes) {
  loop_.call([&] {
    auto const* data = reinterpret_cast<std::uint8_t const*>(bytes.data());
    session->track(track)->deliverRtp(media::makePacket(data, bytes.size()));
  });
}

void ServerFixture::deliverRtcp(ScriptedSession* session, std::size_t track, std::string const& bytes) {
  loop_.call([&] {
    auto const* data = reinterpret_cast<std::uint8_t const*>(bytes.data());
    session->track(track)->deliverRtcp(media::makePacket(data, bytes.size()));
  });
}

// Builds a 12-byte RTP header plus `size` payload bytes. 0x80 marks version 2, payload type 96,
// sequence high byte first, then the SSRC high byte first. Timestamp bytes 4 to 7 become 0x01, 0,
// 0 and the sequence's low byte. The payload pattern depends on the sequence, so packets differ.
// For example, sequence 7 with the default size gives 112 bytes.
std::string rtpPacket(std::uint16_t sequence, std::size_t size, std::uint32_t ssrc) {
  std::string packet(12 + size, '\0');
  packet[0] = static_cast<char>(0x80);
  packet[1] = 96;
  packet[2] = static_cast<char>(sequence >> 8);
  packet[3] = static_cast<char>(sequence & 0xFF);
  packet[4] = 0x01;  // timestamp 0x01000000 + sequence
  packet[7] = static_cast<char>(sequence & 0xFF);
  for (int i = 0; i < 4; ++i) packet[8 + i] = static_cast<char>((ssrc >> (24 - 8 * i)) & 0xFF);
  for (std::size_t i = 12; i < packet.size(); ++i) packet[i] = static_cast<char>((i * 7 + sequence) & 0xFF);
  return packet;
}

}  // namespace vtx::test
