/*
 * Remembers the source's last sender report and builds a report block from ReceiverStatistics,
 * adding LSR and DLSR once a sender report has been seen.
 */
#include "media/ReceptionReport.h"

namespace media {

void ReceptionReport::onSenderReport(std::uint64_t ntpTimestamp, timeval arrival) {
  haveSenderReport_ = true;
  // Bits 16 to 47 of the NTP time: the low 16 bits of the seconds and the high 16 bits of the
  // fraction.
  lastSenderReportMiddle_ = static_cast<std::uint32_t>(ntpTimestamp >> 16);
  lastSenderReportArrival_ = arrival;
}

RtcpReportBlock ReceptionReport::block(std::uint32_t sourceSsrc, ReceiverStatistics& statistics, timeval now) const {
  RtcpReportBlock block;
  block.ssrc = sourceSsrc;
  block.fractionLost = statistics.takeFractionLost();
  block.cumulativeLost = statistics.cumulativeLost();
  block.highestSequence = statistics.extendedHighestSequence();
  block.jitter = statistics.jitter();
  if (haveSenderReport_) {
    block.lastSenderReport = lastSenderReportMiddle_;
    std::int64_t const delay = (static_cast<std::int64_t>(now.tv_sec) - lastSenderReportArrival_.tv_sec) * 1000000 +
                               (now.tv_usec - lastSenderReportArrival_.tv_usec);
    // DLSR counts units of 1/65536 s: half a second after the report gives 32768.
    block.delaySinceLastSenderReport = delay <= 0 ? 0 : static_cast<std::uint32_t>(delay * 65536 / 1000000);
  }
  return block;
}

}  // namespace media
