#pragma once
// What our receiver reports say about one source: its reception statistics
// and the timing of its last sender report (LSR and DLSR).
#include <sys/time.h>

#include <cstdint>

#include "media/ReceiverStatistics.h"
#include "media/Rtcp.h"

namespace media {

class ReceptionReport {
 public:
  void forgetSenderReport() { haveSenderReport_ = false; }
  void onSenderReport(std::uint64_t ntpTimestamp, timeval arrival);
  // The report block about `sourceSsrc`; takes the fraction lost since the
  // previous block.
  RtcpReportBlock block(std::uint32_t sourceSsrc, ReceiverStatistics& statistics, timeval now) const;

 private:
  bool haveSenderReport_ = false;
  std::uint32_t lastSenderReportMiddle_ = 0;  // middle 32 bits of its NTP time
  timeval lastSenderReportArrival_{};
};

}  // namespace media
