/*
 * Drives one outgoing TCP connection through the states idle, resolving, connecting, connected and
 * closed. connect() arms a timeout, then either connects at once or resolves the name first; on
 * success the socket is made non-blocking with Nagle off, a read loop starts, any bytes queued
 * meanwhile are sent, and onConnected runs. Each write is first tried synchronously, and whatever
 * remains moves into a shared in-flight buffer for one async_write while newer bytes gather in
 * queued_. Every asynchronous handler holds a weak_ptr to alive_ and also checks the state;
 * close() replaces alive_, so handlers started earlier return at once.
 */
#include "media/net/TcpConnection.h"

#include <array>
#include <cerrno>

#include <boost/asio/connect.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/write.hpp>

namespace media {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {
constexpr std::size_t kReadChunk = 64 * 1024;
}

// End of stream maps to ECONNRESET, positive system errors pass through unchanged, name lookup
// failures become EHOSTUNREACH, and anything else becomes EIO.
int errnoOf(boost::system::error_code const& ec) {
  if (ec == asio::error::eof) return ECONNRESET;
  if (ec.category() == boost::system::system_category() && ec.value() > 0) return ec.value();
  if (ec.category() == asio::error::get_netdb_category() || ec.category() == asio::error::get_addrinfo_category())
    return EHOSTUNREACH;
  return EIO;
}

TcpConnection::TcpConnection(EventLoop& loop, Handlers handlers)
    : loop_(loop), handlers_(std::move(handlers)), socket_(loop.context()) {}

TcpConnection::~TcpConnection() { close(); }

void TcpConnection::connect(std::string const& host, std::uint16_t port, std::chrono::milliseconds timeout) {
  // A second connect() is ignored unless the connection is still idle.
  if (state_ != State::idle) return;
  std::weak_ptr<bool> alive = alive_;
  // The timeout covers both name resolution and the connect itself.
  connectTimer_ = loop_.scheduleDelayedTask(timeout, [this, alive] {
    if (alive.expired()) return;
    // The token is cleared first, so close() does not try to unschedule a task that has already
    // run.
    connectTimer_ = 0;
    onConnectTimeout();
  });
  boost::system::error_code ec;
  // A numeric address skips resolution.
  auto address = asio::ip::make_address(host, ec);
  if (!ec) {
    startConnect(tcp::endpoint(address, port));
    return;
  }
  state_ = State::resolving;
  resolver_ = std::make_unique<tcp::resolver>(loop_.context());
  resolver_->async_resolve(host, std::to_string(port),
                           [this, alive, host](boost::system::error_code const& ec, tcp::resolver::results_type results) {
                             // The state check discards a result that arrives after a timeout or a
                             // close().
                             if (alive.expired() || state_ != State::resolving) return;
                             if (ec || results.empty()) {
                               fail(EHOSTUNREACH, "Failed to find network address for \"" + host + "\"");
                               return;
                             }
                             // Only the first resolved endpoint is tried.
                             startConnect(*results.begin());
                           });
}

void TcpConnection::startConnect(tcp::endpoint const& endpoint) {
  state_ = State::connecting;
  std::weak_ptr<bool> alive = alive_;
  socket_.async_connect(endpoint, [this, alive](boost::system::error_code const& ec) {
    if (alive.expired() || state_ != State::connecting) return;
    if (ec) {
      fail(errnoOf(ec), "connect failed: " + ec.message());
      return;
    }
    loop_.unscheduleDelayedTask(connectTimer_);
    state_ = State::connected;
    boost::system::error_code ignored;
    socket_.set_option(tcp::no_delay(true), ignored);
    // Non-blocking mode lets write_some in startWrite() and close() return would_block instead of
    // stalling the loop.
    socket_.non_blocking(true, ignored);
    startRead();
    // Bytes accepted by write() while resolving or connecting are sent now.
    if (!queued_.empty()) startWrite();
    // onConnected runs last, so the owner may destroy the connection inside it.
    if (handlers_.onConnected) handlers_.onConnected();
  });
}

void TcpConnection::onConnectTimeout() {
  if (!connecting()) return;
  fail(ETIMEDOUT, "connect timed out");
}

void TcpConnection::startRead() {
  // Each read gets a fresh 64 KiB buffer owned by the handler, so it outlives the call even if the
  // connection is destroyed.
  auto buffer = std::make_shared<std::array<char, kReadChunk>>();
  std::weak_ptr<bool> alive = alive_;
  socket_.async_read_some(asio::buffer(*buffer), [this, alive, buffer](boost::system::error_code const& ec,
                                                                       std::size_t size) {
    if (alive.expired() || state_ != State::connected) return;
    if (ec) {
      fail(errnoOf(ec), ec == asio::error::eof ? "connection closed by peer" : "read failed: " + ec.message());
      return;
    }
    if (handlers_.onData) handlers_.onData(buffer->data(), size);
    // onData may close or destroy the connection, so the checks are repeated before reading again.
    if (alive.expired() || state_ != State::connected) return;
    startRead();
  });
}

// The limit counts only queued_, not the in-flight buffer. Example: with 7 MiB queued and the
// default 8 MiB limit, a 2 MiB write is refused and dropped.
bool TcpConnection::write(std::string_view data, std::size_t maxQueued) {
  if (state_ == State::idle || state_ == State::closed) return false;
  if (queued_.size() + data.size() > maxQueued) return false;
  queued_.append(data.data(), data.size());
  // While a buffer is in flight, new bytes just wait in queued_; the completion handler sends
  // them.
  if (state_ == State::connected && !inFlight_) startWrite();
  return true;
}

void TcpConnection::startWrite() {
  // Try at once so small requests leave before the loop turns again.
  boost::system::error_code ec;
  // The synchronous attempt often sends everything, and then no asynchronous write is needed.
  std::size_t sent = socket_.write_some(asio::buffer(queued_), ec);
  if (ec && ec != asio::error::would_block && ec != asio::error::try_again) {
    // Reported from the loop, not from inside the caller's write().
    std::weak_ptr<bool> alive = alive_;
    int error = errnoOf(ec);
    std::string message = "write failed: " + ec.message();
    loop_.post([this, alive, error, message] {
      if (!alive.expired() && state_ == State::connected) fail(error, message);
    });
    queued_.clear();
    return;
  }
  // On would_block nothing was sent, so nothing is erased.
  queued_.erase(0, ec ? 0 : sent);
  if (queued_.empty()) return;
  // The buffer is moved into a shared string that the handler also holds, so it stays alive for
  // the whole async_write.
  inFlight_ = std::make_shared<std::string>(std::move(queued_));
  queued_.clear();
  std::weak_ptr<bool> alive = alive_;
  auto buffer = inFlight_;
  asio::async_write(socket_, asio::buffer(*buffer), [this, alive, buffer](boost::system::error_code const& ec, std::size_t) {
    if (alive.expired() || state_ != State::connected) return;
    inFlight_.reset();
    if (ec) {
      fail(errnoOf(ec), "write failed: " + ec.message());
      return;
    }
    // Bytes queued during the write go out in the next round.
    if (!queued_.empty()) startWrite();
  });
}

void TcpConnection::fail(int error, std::string const& message) {
  // The connection is closed before onClosed runs, so the owner sees a closed state and may
  // destroy it from the callback.
  close();
  if (handlers_.onClosed) handlers_.onClosed(error, message);
}

void TcpConnection::close() {
  if (state_ == State::closed) return;
  // Queued bytes get one non-blocking attempt only when nothing is in flight; whatever does not go
  // out is discarded by the clear below.
  if (state_ == State::connected && !inFlight_ && !queued_.empty()) {
    boost::system::error_code ignored;
    socket_.write_some(asio::buffer(queued_), ignored);
  }
  state_ = State::closed;
  loop_.unscheduleDelayedTask(connectTimer_);
  if (resolver_) resolver_->cancel();
  boost::system::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  queued_.clear();
  // Handlers still queued in Asio see a new token and return at once.
  alive_ = std::make_shared<bool>(true);
}

}  // namespace media
