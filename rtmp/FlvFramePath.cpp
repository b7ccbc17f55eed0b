/*
 * Turns each frame from the pull client into at most one FLV message on the output. afterFrameOut
 * classifies medium and codec. H.264 video goes through SPS and PPS collection to a sequence
 * header, with NAL unit tags sent on their own. AAC, PCMA and PCMU audio become audio tags. The
 * stored parameter sets, both media clocks and the AAC header flag carry over between calls.
 * newLink resets the clocks and the flag, and forgetParameterSets clears the SPS and PPS.
 */
#include "rtmp/FlvFramePath.h"

#include <array>

#include "rtmp/RelaySubsession.h"

using Outcome = FlvFramePath::Outcome;

Outcome FlvFramePath::afterFrameOut(FlvOutput& out, std::uint8_t const* frame, std::size_t size,
                                    RelaySubsession const& subsession, timeval presentationTime) {
  // Checked first, so neither clock advances while the link is down.
  if (!out.isConnected()) return Outcome::linkDown;
  flv::Medium const medium = flv::classifyMedium(subsession.mediumName());
  flv::Codec const codec = flv::classifyCodec(subsession.codecName());
  // Video in any other codec is dropped, while any audio goes to audio, which checks its own
  // codec.
  if (medium == flv::Medium::video && codec == flv::Codec::h264) return video(out, frame, size, presentationTime);
  if (medium == flv::Medium::audio) return audio(out, frame, size, subsession, presentationTime);
  return Outcome::dropped;
}

void FlvFramePath::newLink() {
  aacHeaderSent_ = 0;
  videoClock_.reset();
  audioClock_.reset();
}

void FlvFramePath::forgetParameterSets() {
  sps_.clear();
  pps_.clear();
}

Outcome FlvFramePath::video(FlvOutput& out, std::uint8_t const* frame, std::size_t size, timeval presentationTime) {
  // The clock moves before the empty-frame check, so even a dropped frame advances the timestamp.
  videoClock_.advance(presentationTime);
  std::uint32_t const timestamp = videoClock_.milliseconds();
  if (size == 0) return Outcome::dropped;  // no NAL header to read
  switch (flv::nalUnitType(frame[0])) {
    case flv::kNalTypeSps:
      // The header copies SPS bytes 1 to 3, so a shorter one is never kept.
      if (!sps_.empty() || size < flv::kMinSpsSize) return Outcome::dropped;
      sps_.assign(frame, frame + size);
      return Outcome::kept;
    case flv::kNalTypePps:
      // Only the first PPS is stored. Yet every PPS that arrives while an SPS is held sends the
      // sequence header again, built from the stored pair. An SPS that comes after the PPS waits
      // for the next PPS.
      if (pps_.empty()) pps_.assign(frame, frame + size);
      if (sps_.empty()) return Outcome::kept;
      return sendVideoHeader(out, timestamp);
    default: {
      // Every other NAL type, IDR slices included, goes out as its own tag, even before any
      // sequence header has been sent.
      std::vector<std::uint8_t> const tag = flv::nalUnitTag(frame, size);
      return sent(out.send(tag.data(), tag.size(), flv::kMessageVideo, flv::kChunkStreamVideo, timestamp));
    }
  }
}

Outcome FlvFramePath::sendVideoHeader(FlvOutput& out, std::uint32_t timestamp) {
  std::array<std::uint8_t, flv::kAvcHeaderBufferSize> buffer{};
  std::size_t const length = flv::avcSequenceHeader(sps_.data(), sps_.size(), pps_.data(), pps_.size(), buffer);
  if (length == 0) return Outcome::dropped;  // the pair does not fit the header buffer
  return sent(out.send(buffer.data(), length, flv::kMessageVideo, flv::kChunkStreamVideo, timestamp));
}

Outcome FlvFramePath::audio(FlvOutput& out, std::uint8_t const* frame, std::size_t size,
                            RelaySubsession const& subsession, timeval presentationTime) {
  audioClock_.advance(presentationTime);
  std::uint32_t const timestamp = audioClock_.milliseconds();
  flv::Codec const codec = flv::classifyCodec(subsession.codecName());
  if (codec == flv::Codec::aac) {
    // The flag holds the send result itself. A result of 0 means the header is tried again with
    // the next frame; any other value, failures included, counts as sent.
    if (aacHeaderSent_ == 0) {
      // The frame itself is dropped: the header takes its place.
      std::array<std::uint8_t, 4> const header = flv::aacSequenceHeader(subsession.fmtpConfig());
      aacHeaderSent_ = out.send(header.data(), header.size(), flv::kMessageAudio, flv::kChunkStreamAudio, timestamp);
      return sent(aacHeaderSent_);
    }
    std::vector<std::uint8_t> const tag = flv::aacFrameTag(frame, size);
    return sent(out.send(tag.data(), tag.size(), flv::kMessageAudio, flv::kChunkStreamAudio, timestamp));
  }
  // The rate bits come from the track's RTP clock rate; 8000 Hz maps to the 11 kHz code.
  if (codec == flv::Codec::pcma || codec == flv::Codec::pcmu) {
    std::vector<std::uint8_t> const tag =
        flv::g711FrameTag(codec, subsession.rtpTimestampFrequency(), frame, size);
    return sent(out.send(tag.data(), tag.size(), flv::kMessageAudio, flv::kChunkStreamAudio, timestamp));
  }
  return Outcome::dropped;
}
