#include "rtmp/RtmpLink.h"

#include <librtmp/rtmp.h>

#include <cstdio>
#include <cstring>

namespace {

// Media go out in chunks of this size instead of the protocol's initial 128
// bytes: one write per chunk, so larger chunks mean far fewer system calls.
constexpr uint32_t kOutChunkSize = 4096;
constexpr int kControlChunkStream = 2;

bool announceChunkSize(RTMP* rtmp) {
  char buffer[RTMP_MAX_HEADER_SIZE + 4] = {};
  RTMPPacket packet{};
  RTMPPacket_Reset(&packet);
  packet.m_headerType = RTMP_PACKET_SIZE_LARGE;
  packet.m_packetType = RTMP_PACKET_TYPE_CHUNK_SIZE;
  packet.m_nChannel = kControlChunkStream;
  packet.m_nBodySize = 4;
  packet.m_body = buffer + RTMP_MAX_HEADER_SIZE;
  packet.m_body[0] = static_cast<char>(kOutChunkSize >> 24);
  packet.m_body[1] = static_cast<char>(kOutChunkSize >> 16);
  packet.m_body[2] = static_cast<char>(kOutChunkSize >> 8);
  packet.m_body[3] = static_cast<char>(kOutChunkSize);
  if (!RTMP_SendPacket(rtmp, &packet, 0)) return false;
  rtmp->m_outChunkSize = static_cast<int>(kOutChunkSize);
  return true;
}

}  // namespace

RtmpLink::~RtmpLink() { close(); }

bool RtmpLink::connect(std::string const& url, int timeoutSeconds) {
  close();
  rtmp_ = RTMP_Alloc();  // the library's structure is larger than its header shows
  if (rtmp_ == nullptr) return false;
  RTMP_Init(rtmp_);
  rtmp_->Link.timeout = timeoutSeconds;  // also the socket's receive timeout
  url_.assign(url.begin(), url.end());
  url_.push_back('\0');
  if (!RTMP_SetupURL(rtmp_, url_.data())) {
    RTMP_Free(rtmp_);
    rtmp_ = nullptr;
    return false;
  }
  RTMP_EnableWrite(rtmp_);
  if (!RTMP_Connect(rtmp_, nullptr)) {
    RTMP_Free(rtmp_);
    rtmp_ = nullptr;
    return false;
  }
  if (!RTMP_ConnectStream(rtmp_, 0) || !announceChunkSize(rtmp_)) {
    close();
    return false;
  }
  return true;
}

void RtmpLink::close() {
  if (rtmp_ == nullptr) return;
  RTMP_Close(rtmp_);
  RTMP_Free(rtmp_);
  rtmp_ = nullptr;
}

bool RtmpLink::isConnected() const { return rtmp_ != nullptr && RTMP_IsConnected(rtmp_); }

int RtmpLink::send(std::uint8_t const* body, std::size_t size, std::uint8_t packetType, int channel,
                   std::uint32_t timestamp) {
  if (rtmp_ == nullptr) return 0;
  // librtmp writes the chunk header in front of the body, so the buffer has
  // room for it; reused from message to message.
  packetBuffer_.resize(RTMP_MAX_HEADER_SIZE + size);
  RTMPPacket packet{};
  RTMPPacket_Reset(&packet);
  packet.m_headerType = RTMP_PACKET_SIZE_MEDIUM;
  packet.m_packetType = packetType;
  packet.m_hasAbsTimestamp = 0;
  packet.m_nChannel = channel;
  packet.m_nTimeStamp = timestamp;
  packet.m_nInfoField2 = rtmp_->m_stream_id;
  packet.m_nBodySize = static_cast<uint32_t>(size);
  packet.m_body = packetBuffer_.data() + RTMP_MAX_HEADER_SIZE;
  if (size > 0) std::memcpy(packet.m_body, body, size);
  int const result = RTMP_SendPacket(rtmp_, &packet, 0);
  if (result != 1) {
    std::printf("RTMP_SendPacket failed.\n");
    std::fflush(stdout);
  }
  return result;
}
