#pragma once
// The Range header (also the value of an SDP "a=range"): normal play time
// in seconds or absolute clock times ("YYYYMMDDThhmmss[.frac]Z").
#include <optional>
#include <string>
#include <string_view>

namespace media {

struct RangeHeader {
  enum class Kind { npt, clock };
  Kind kind = Kind::npt;
  // npt: start in seconds (0 for "now") and an optional end.
  double start = 0;
  bool startNow = false;
  std::optional<double> end;
  // clock: the absolute times as written; end may be empty.
  std::string clockStart;
  std::string clockEnd;

  static RangeHeader nptFrom(double start, std::optional<double> end = std::nullopt);
  static RangeHeader clockFrom(std::string start, std::string end = {});

  // Accepts "npt=..." and "clock=..." with an optional ";time=..." suffix.
  static std::optional<RangeHeader> parse(std::string_view value);
  // "npt=0.000-" / "npt=1.500-10.000" / "clock=20240101T000000Z-".
  std::string serialise() const;
};

// Seconds, or "[h]h:mm:ss[.frac]"; "now" is handled by the caller.
std::optional<double> parseNptTime(std::string_view text);
bool isAbsoluteTime(std::string_view text);

}  // namespace media
