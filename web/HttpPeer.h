#pragma once
#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "web/HttpConnection.h"
#include "web/HttpHandler.h"
#include "web/HttpRequestParser.h"

// One accepted client: reads and parses requests, hands each to the handler
// and writes what it queued. Lives on the server's loop; kept alive by its
// pending operations.
class HttpPeer : public std::enable_shared_from_this<HttpPeer> {
 public:
  struct Context {
    HttpHandler handler = nullptr;
    void* userData = nullptr;
    HttpRequestParser::Limits limits;
    std::chrono::milliseconds timeout{30000};
    std::size_t* live = nullptr;  // count of peers, kept by the server loop
  };

  HttpPeer(boost::asio::ip::tcp::socket socket, Context const& context);
  ~HttpPeer();
  HttpPeer(HttpPeer const&) = delete;
  HttpPeer& operator=(HttpPeer const&) = delete;

  void start();

 private:
  enum class AfterWrite { ReadMore, NextRequest, Close };

  void readMore();
  void processInput();
  void dispatch(HttpRequest& req);
  void write(std::string bytes, AfterWrite next);
  void finish();
  void drain();
  void closeNow();
  void armTimer(std::chrono::milliseconds after);

  boost::asio::ip::tcp::socket socket_;
  boost::asio::steady_timer timer_;
  Context context_;
  HttpRequestParser parser_;
  std::string input_;
  std::array<char, 8192> readBuffer_{};
  std::string writing_;
  std::string remoteAddress_;
};
