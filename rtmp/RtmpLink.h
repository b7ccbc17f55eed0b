#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rtmp/FlvOutput.h"

struct RTMP;

// One publishing connection to an RTMP server through librtmp. Blocking:
// connect() waits for the handshake and the publish exchange, send() for
// the socket. Used by one thread at a time.
class RtmpLink : public FlvOutput {
 public:
  RtmpLink() = default;
  ~RtmpLink() override;
  RtmpLink(RtmpLink const&) = delete;
  RtmpLink& operator=(RtmpLink const&) = delete;

  // Connects and publishes; `timeoutSeconds` bounds each wait for the server.
  bool connect(std::string const& url, int timeoutSeconds);
  void close();

  bool isConnected() const override;
  // Message on `channel` (chunk stream) with a medium-size header on the
  // link's stream; prints "RTMP_SendPacket failed." when it does not go out.
  int send(std::uint8_t const* body, std::size_t size, std::uint8_t packetType, int channel,
           std::uint32_t timestamp) override;

 private:
  RTMP* rtmp_ = nullptr;
  std::vector<char> url_;            // librtmp keeps pointers into it, and may write
  std::vector<char> packetBuffer_;   // room for the chunk header, then the body
};
