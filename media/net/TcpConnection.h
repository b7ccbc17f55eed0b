#pragma once
// One outgoing TCP connection on an EventLoop: resolve, connect with a
// timeout, read continuously, write without blocking the loop. Callbacks
// run on the loop; none runs after close() or destruction, so an owner may
// destroy the connection from inside any of its callbacks.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "media/net/EventLoop.h"

namespace media {

class TcpConnection {
 public:
  struct Handlers {
    std::function<void()> onConnected;
    std::function<void(char const* data, std::size_t size)> onData;
    // Connect failure, read or write error, end of stream: a positive errno
    // and a text for diagnostics. The connection is closed already.
    std::function<void(int error, std::string const& message)> onClosed;
  };

  TcpConnection(EventLoop& loop, Handlers handlers);
  ~TcpConnection();
  TcpConnection(TcpConnection const&) = delete;
  TcpConnection& operator=(TcpConnection const&) = delete;

  // Numeric addresses connect at once; names are resolved first.
  void connect(std::string const& host, std::uint16_t port, std::chrono::milliseconds timeout);
  bool connected() const { return state_ == State::connected; }
  bool connecting() const { return state_ == State::resolving || state_ == State::connecting; }

  // Queues bytes for sending; false when not connected or when more than
  // `maxQueued` bytes already wait (the data is then dropped).
  bool write(std::string_view data, std::size_t maxQueued = kDefaultMaxQueued);
  // Ends the connection without a callback, trying once, without
  // blocking, to send what is still queued.
  void close();

  static constexpr std::size_t kDefaultMaxQueued = 8 * 1024 * 1024;

 private:
  enum class State { idle, resolving, connecting, connected, closed };

  void startConnect(boost::asio::ip::tcp::endpoint const& endpoint);
  void onConnectTimeout();
  void startRead();
  void startWrite();
  void fail(int error, std::string const& message);

  EventLoop& loop_;
  Handlers handlers_;
  State state_ = State::idle;
  boost::asio::ip::tcp::socket socket_;
  std::unique_ptr<boost::asio::ip::tcp::resolver> resolver_;
  EventLoop::TaskToken connectTimer_ = 0;
  std::string queued_;
  std::shared_ptr<std::string> inFlight_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// errno for an Asio error code (ECONNRESET for end of stream).
int errnoOf(boost::system::error_code const& ec);

}  // namespace media
