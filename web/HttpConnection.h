#pragma once
#include <string>
#include <string_view>

// The reply side of one accepted connection. Handlers queue bytes; the
// server writes them once the handler returns and then closes the
// connection when asked to.
class HttpConnection {
 public:
  void send(std::string_view bytes) { out_.append(bytes); }
  // One chunk of the chunked transfer coding; an empty one ends the body.
  void sendChunk(std::string_view data);
  void closeWhenSent() { close_ = true; }

  std::string& output() { return out_; }
  bool closeAfterSend() const { return close_; }

 private:
  std::string out_;
  bool close_ = false;
};
