#pragma once
// One viewer's RTSP TCP connection: reads requests (and interleaved RTCP)
// for the server, writes responses and interleaved media. Media go out in
// gathered writes, one per loop turn; when more than the media limit is
// waiting, further packets are dropped so a slow viewer never holds up the
// loop or the other viewers. Responses are never dropped.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "media/RtspMessage.h"
#include "media/RtspParser.h"
#include "media/net/PacketSink.h"

namespace media {

class RtspServer;

class RtspServerConnection {
 public:
  RtspServerConnection(RtspServer& server, boost::asio::ip::tcp::socket socket, unsigned id,
                       std::size_t maxQueuedMedia);
  ~RtspServerConnection();
  RtspServerConnection(RtspServerConnection const&) = delete;
  RtspServerConnection& operator=(RtspServerConnection const&) = delete;

  void start();
  unsigned id() const { return id_; }
  bool open() const { return open_; }
  boost::asio::ip::address peerAddress() const { return peer_.address(); }
  boost::asio::ip::tcp::endpoint localEndpoint() const { return local_; }

  void sendResponse(RtspResponse const& response);
  // False when the packet was dropped (queue full or connection closed).
  bool sendInterleaved(std::uint8_t channel, SharedPacket const& packet);
  // Stops reading and closes the socket (what is queued is given one
  // non-blocking try); no callback follows.
  void closeSocket();

  // The Digest nonce last offered on this connection.
  std::string& nonce() { return nonce_; }
  std::uint64_t droppedPackets() const { return droppedPackets_; }

 private:
  struct OutItem {
    std::string text;                   // a response, or
    std::array<std::uint8_t, 4> head{};  // an interleaved header and
    SharedPacket packet;                // its payload
  };
  struct Batch;

  void startRead();
  void onData(char const* data, std::size_t size);
  void scheduleFlush();
  void flush();
  void fail();

  RtspServer& server_;
  boost::asio::ip::tcp::socket socket_;
  unsigned id_;
  std::size_t maxQueuedMedia_;
  boost::asio::ip::tcp::endpoint peer_;
  boost::asio::ip::tcp::endpoint local_;
  bool open_ = true;
  RtspStreamParser parser_;
  std::string nonce_;

  std::vector<OutItem> pending_;
  std::size_t pendingBytes_ = 0;
  std::vector<OutItem> inFlight_;
  std::size_t inFlightBytes_ = 0;
  bool writing_ = false;
  bool flushPosted_ = false;
  std::uint64_t droppedPackets_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace media
