/*
 * Runs one client connection as a chain of asynchronous steps. Bytes read are appended to input_
 * and fed to the parser; a complete request goes to the handler with a fresh HttpConnection, and
 * its queued output is written. After a write the peer reads more, parses the next request, or
 * half-closes and drains. A single timer guards every step: each arm replaces the previous
 * deadline, and expiry closes the socket. Each callback holds a shared_from_this pointer, which
 * keeps the peer alive while work is pending.
 */
#include "web/HttpPeer.h"

#include <boost/asio/write.hpp>

#include "web/HttpReply.h"

namespace asio = boost::asio;
using boost::system::error_code;

namespace {
// How long a closing connection may still send before it is cut.
constexpr std::chrono::milliseconds kDrainTime{2000};
}  // namespace

HttpPeer::HttpPeer(asio::ip::tcp::socket socket, Context const& context)
    : socket_(std::move(socket)),
      timer_(socket_.get_executor()),
      context_(context),
      parser_(context.limits) {
  // Incremented here and decremented in the destructor, so the count tracks live peer objects.
  if (context_.live) ++*context_.live;
}

HttpPeer::~HttpPeer() {
  if (context_.live) --*context_.live;
}

void HttpPeer::start() {
  error_code ec;
  auto endpoint = socket_.remote_endpoint(ec);
  if (!ec) remoteAddress_ = endpoint.address().to_string();
  armTimer(context_.timeout);
  readMore();
}

void HttpPeer::armTimer(std::chrono::milliseconds after) {
  timer_.expires_after(after);
  timer_.async_wait([self = shared_from_this()](error_code ec) {
    // Rearming or cancelling aborts the pending wait; only a real expiry closes.
    if (ec != asio::error::operation_aborted) self->closeNow();
  });
}

void HttpPeer::readMore() {
  socket_.async_read_some(asio::buffer(readBuffer_), [self = shared_from_this()](error_code ec, std::size_t n) {
    if (ec) return self->closeNow();
    self->input_.append(self->readBuffer_.data(), n);
    self->processInput();
  });
}

void HttpPeer::processInput() {
  switch (parser_.feed(input_)) {
    case HttpRequestParser::Status::NeedMore:
      // The client waits for 100 Continue before sending its body, so that reply goes out first.
      if (parser_.takeContinue()) return write("HTTP/1.1 100 Continue\r\n\r\n", AfterWrite::ReadMore);
      return readMore();
    case HttpRequestParser::Status::Error:
      return write(plainReply(parser_.errorStatus()), AfterWrite::Close);
    case HttpRequestParser::Status::Complete: {
      HttpRequest req = parser_.take();
      req.remoteAddress = remoteAddress_;
      return dispatch(req);
    }
  }
}

void HttpPeer::dispatch(HttpRequest& req) {
  HttpConnection reply;
  bool handled = false;
  if (context_.handler) {
    try {
      context_.handler(&reply, HTTP_EVENT_REQUEST, &req, context_.userData);
      handled = true;
    } catch (...) {
      // A failed handler leaves no reply worth sending.
    }
  }
  // Reached when there is no handler or it threw; the reply is 500 and the connection closes.
  if (!handled) return write(plainReply(500), AfterWrite::Close);
  // A request that got no reply would leave the client waiting forever.
  if (reply.output().empty()) return closeNow();
  // Closes when the handler asked or the request did not allow keep-alive.
  bool close = reply.closeAfterSend() || !req.keepAlive;
  write(std::move(reply.output()), close ? AfterWrite::Close : AfterWrite::NextRequest);
}

void HttpPeer::write(std::string bytes, AfterWrite next) {
  // writing_ keeps the bytes alive until async_write completes.
  writing_ = std::move(bytes);
  armTimer(context_.timeout);
  asio::async_write(socket_, asio::buffer(writing_), [self = shared_from_this(), next](error_code ec, std::size_t) {
    if (ec) return self->closeNow();
    self->writing_.clear();
    switch (next) {
      case AfterWrite::ReadMore:
        return self->readMore();
      case AfterWrite::Close:
        return self->finish();
      case AfterWrite::NextRequest:
        self->armTimer(self->context_.timeout);
        // processInput comes first, so a request already buffered is parsed before waiting on the
        // socket.
        return self->processInput();
    }
  });
}

// Ends our side first and reads what the client still sends, so a reply
// sent before the whole request arrived is not lost to a reset.
void HttpPeer::finish() {
  error_code ec;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
  if (ec) return closeNow();
  armTimer(kDrainTime);
  drain();
}

void HttpPeer::drain() {
  socket_.async_read_some(asio::buffer(readBuffer_), [self = shared_from_this()](error_code ec, std::size_t) {
    if (ec) return self->closeNow();
    // Discards input until an error or end of stream, bounded by kDrainTime.
    self->drain();
  });
}

void HttpPeer::closeNow() {
  error_code ec;
  socket_.close(ec);
  // Cancelling makes the timer's callback see operation_aborted, so it does not close again.
  timer_.cancel();
}
