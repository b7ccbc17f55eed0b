/*
 * Sends each RTP or RTCP packet through sendInterleaved on the channel pair fixed at construction
 * and discards its result, so packets the connection drops are lost without notice; the sink holds
 * a reference, so the connection must outlive it.
 */
#pragma once
// Delivery interleaved on the viewer's RTSP connection.
#include "media/TransportHeader.h"
#include "media/net/PacketSink.h"
#include "media/net/RtspServerConnection.h"

namespace media {

class TcpPacketSink : public PacketSink {
 public:
  TcpPacketSink(RtspServerConnection& connection, ChannelPair channels)
      : connection_(connection), channels_(channels) {}

  void sendRtp(SharedPacket const& packet) override { connection_.sendInterleaved(channels_.rtp, packet); }
  void sendRtcp(SharedPacket const& packet) override { connection_.sendInterleaved(channels_.rtcp, packet); }

  RtspServerConnection& connection() const { return connection_; }
  ChannelPair channels() const { return channels_; }

 private:
  RtspServerConnection& connection_;
  ChannelPair channels_;
};

}  // namespace media
