/*
 * Appends one chunked-coding chunk: hex size, CRLF, the bytes, CRLF; 19 bytes start "13".
 */
#include "web/HttpConnection.h"

#include <cstdio>

void HttpConnection::sendChunk(std::string_view data) {
  char size[24];
  int n = std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  out_.append(size, static_cast<size_t>(n));
  out_.append(data);
  out_.append("\r\n");
}
