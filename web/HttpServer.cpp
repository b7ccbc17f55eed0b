/*
 * Runs the HTTP server on its own thread: doWork builds the context shared with every peer, opens
 * a Listener on the IPv4 any-address and drives a single-threaded io_context in 5 ms slices until
 * running_ drops to 0. The Listener hands accepted sockets to HttpPeer objects, waits 100 ms after
 * accept errors, and raises HTTP_EVENT_TIMER every timerPeriod. The calling thread and the server
 * thread exchange state only through the atomics running_ and state_.
 */
#include "web/HttpServer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdio>

#include "web/HttpConnection.h"
#include "web/HttpPeer.h"

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

// The listening side of the server loop: accepts clients and fires the
// periodic timer event. Lives on the server thread only.
class Listener {
 public:
  // Context and limits are copied, so changing the server's limits after start does not reach a
  // running listener.
  Listener(asio::io_context& io, HttpPeer::Context context, HttpServer::Limits const& limits)
      : acceptor_(io), timer_(io), retry_(io), context_(context), limits_(limits) {}

  // Each step runs only if the previous one succeeded; reuse_address lets the port be bound again
  // at once after a restart.
  bool open(unsigned short port) {
    error_code ec;
    tcp::endpoint endpoint(tcp::v4(), port);
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    return !ec;
  }

  void run() {
    accept();
    armTimer();
  }

  void close() {
    error_code ec;
    acceptor_.close(ec);
    timer_.cancel();
    retry_.cancel();
  }

 private:
  void accept() {
    acceptor_.async_accept([this](error_code ec, tcp::socket socket) {
      // operation_aborted means close() cancelled the accept; returning without accepting again
      // ends the accept cycle.
      if (ec == asio::error::operation_aborted) return;
      if (ec) {
        // Out of descriptors and the like: try again shortly instead of spinning.
        retry_.expires_after(std::chrono::milliseconds(100));
        retry_.async_wait([this](error_code e) {
          if (!e) accept();
        });
        return;
      }
      // A client over the maxConnections limit is not started, and its socket, going out of scope,
      // closes it at once.
      if (*context_.live < limits_.maxConnections) std::make_shared<HttpPeer>(std::move(socket), context_)->start();
      accept();
    });
  }

  void armTimer() {
    timer_.expires_after(limits_.timerPeriod);
    timer_.async_wait([this](error_code ec) {
      // A cancelled wait from close() ends the cycle; otherwise the handler runs and the timer is
      // armed again.
      if (ec) return;
      if (context_.handler) {
        // The timer event gets a local HttpConnection not tied to any client, and null in place of
        // a request.
        HttpConnection listener;
        context_.handler(&listener, HTTP_EVENT_TIMER, nullptr, context_.userData);
      }
      armTimer();
    });
  }

  tcp::acceptor acceptor_;
  asio::steady_timer timer_;
  asio::steady_timer retry_;
  HttpPeer::Context context_;
  HttpServer::Limits limits_;
};

}  // namespace

HttpServer::HttpServer() : options_(std::make_unique<StaticOptions>()) {}

HttpServer::~HttpServer() { stop(); }

void HttpServer::start(unsigned short port, HttpHandler handler, void* userData) {
  // running_ stays 1 after doWork returns from a failed listen, so start does nothing until stop
  // resets it.
  if (running_.load() == 1) return;
  running_.store(1);
  port_ = port;
  handler_ = handler;
  userData_ = userData;
  state_.store(ListenState::Idle);
  thread_ = std::make_unique<std::thread>([this] { doWork(); });
}

void HttpServer::stop() {
  running_.store(0);
  // The join waits for doWork, which sees running_ at 0 within one 5 ms slice, closes the listener
  // and returns.
  if (thread_ && thread_->joinable()) thread_->join();
  thread_.reset();
}

void HttpServer::doWork() {
  HttpPeer::Context context;
  context.handler = handler_;
  context.userData = userData_;
  context.limits.header = limits_.header;
  context.limits.body = limits_.body;
  context.timeout = limits_.requestTimeout;

  // Declared first so it outlives the loop, whose destruction releases the
  // peers that count themselves in it.
  std::size_t live = 0;
  context.live = &live;
  asio::io_context io(1);
  Listener listener(io, context, limits_);
  if (!listener.open(port_)) {
    std::printf("Failed to create listener\n");
    std::fflush(stdout);
    state_.store(ListenState::Failed);
    return;
  }
  listener.run();
  std::printf("Starting web server on port %d\n", port_);
  std::fflush(stdout);
  state_.store(ListenState::Listening);

  while (running_.load() == 1) {
    // run_for returns within 5 ms so running_ is polled; a loop that ran out of work is stopped
    // and must be restarted before the next run_for.
    io.run_for(std::chrono::milliseconds(5));
    if (io.stopped()) io.restart();
  }
  listener.close();
  state_.store(ListenState::Idle);
}
