#pragma once
#include <chrono>
#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>

#include "report/ReportAddress.h"

// One report GET on the report thread's loop: resolve, connect, send, and
// close as soon as the reply header is in. Nothing of the reply is looked
// at and every failure ends the request quietly. It keeps itself alive
// through its pending handlers and goes away with the last of them.
class OnlineRequest : public std::enable_shared_from_this<OnlineRequest> {
 public:
  static void send(boost::asio::io_context& io, ReportAddress const& address,
                   std::chrono::steady_clock::duration timeout);

  OnlineRequest(boost::asio::io_context& io, ReportAddress const& address,
                std::chrono::steady_clock::duration timeout);

 private:
  void start();
  void on_resolve(boost::beast::error_code ec, boost::asio::ip::tcp::resolver::results_type results);
  void on_connect(boost::beast::error_code ec, boost::asio::ip::tcp::endpoint const& endpoint);
  void on_write(boost::beast::error_code ec, std::size_t bytes);
  void online_handler(boost::beast::error_code ec, std::size_t bytes);

  ReportAddress address_;
  std::chrono::steady_clock::duration timeout_;
  boost::asio::ip::tcp::resolver resolver_;
  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
  boost::beast::http::request<boost::beast::http::empty_body> request_;
  boost::beast::http::response_parser<boost::beast::http::empty_body> reply_;
};
