#pragma once

// The configured ports and debug flag, read from vtx.conf at start.
struct HOST_INFO {
  int http;
  int rtsp;
  bool win_debug;
};
