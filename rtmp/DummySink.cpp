/*
 * Feeds each RTP packet of one subsession to an RtpReceiver built from the subsession's SDP track.
 * Every frame the receiver produces goes straight to the relay client's after-frame-out function.
 * RTCP packets and receiver reports go through the same receiver, each stamped with the wall-clock
 * time of the call.
 */
#include "rtmp/DummySink.h"

#include <map>
#include <string>

#include "media/TextUtil.h"
#include "rtmp/RelayRTSPClient.h"
#include "rtmp/RelaySubsession.h"

// config is read from the track member, because t is moved from before this point.
RelaySubsession::RelaySubsession(media::SdpTrack t) : track(std::move(t)), config(track.fmtpValue("config")) {}
RelaySubsession::~RelaySubsession() = default;

namespace {

// Parameter names are lowered so that lookups can use one case; when two names differ only by
// case, the later one in map order wins.
std::map<std::string, std::string> lowerCaseKeys(media::FormatParameters const& fmtp) {
  std::map<std::string, std::string> out;
  for (auto const& [name, value] : fmtp) out[media::toLower(name)] = value;
  return out;
}

timeval now() {
  timeval t{};
  gettimeofday(&t, nullptr);
  return t;
}

}  // namespace

std::unique_ptr<DummySink> DummySink::createNew(RelaySubsession& subsession, RelayRTSPClient* client,
                                                unsigned bufferSize) {
  return std::unique_ptr<DummySink>(new DummySink(subsession, client, bufferSize));
}

DummySink::DummySink(RelaySubsession& subsession, RelayRTSPClient* client, unsigned bufferSize)
    : subsession_(subsession),
      client_(client),
      bufferSize_(bufferSize),
      receiver_(subsession.track.codecName, subsession.track.clockRate, lowerCaseKeys(subsession.track.fmtp),
                bufferSize),
      frameSink_([this](media::MediaFrame const& frame) { afterGettingFrame(frame); }) {}

void DummySink::continuePlaying(std::uint8_t const* packet, std::size_t size) {
  receiver_.onRtp(packet, size, now(), frameSink_);
}

media::RtcpEvents DummySink::onRtcp(std::uint8_t const* packet, std::size_t size) {
  return receiver_.onRtcp(packet, size, now());
}

void DummySink::afterGettingFrame(media::MediaFrame const& frame) {
  // A sink without a client, or a client with no function set, drops the frame.
  if (client_ == nullptr) return;
  RelayRTSPClient::AfterFrameOutFunc func = client_->afterFrameOutFunc();
  if (func == nullptr) return;
  // The frame bytes are valid only during this call; the size is narrowed to unsigned for the
  // callback.
  func(client_->afterFrameOutData(), frame.data, static_cast<unsigned>(frame.size), &subsession_,
       frame.presentationTime);
}
