/*
 * Carries one GET through a chain of asynchronous steps on the given io_context. start resolves
 * the host, on_resolve connects, on_connect writes, on_write reads the reply header and
 * online_handler closes the stream. Each pending handler holds a shared_ptr to the object, so it
 * lives as long as some step is outstanding. An error at any step returns without queuing another
 * step, which releases the object.
 */
#include "report/OnlineRequest.h"

#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;

void OnlineRequest::send(boost::asio::io_context& io, ReportAddress const& address,
                         std::chrono::steady_clock::duration timeout) {
  // The returned pointer is not kept; the handler queued by start becomes the only owner.
  std::make_shared<OnlineRequest>(io, address, timeout)->start();
}

OnlineRequest::OnlineRequest(boost::asio::io_context& io, ReportAddress const& address,
                             std::chrono::steady_clock::duration timeout)
    : address_(address), timeout_(timeout), resolver_(io), stream_(io) {
  request_.method(http::verb::get);
  request_.target(address_.target);
  request_.version(11);
  request_.set(http::field::host, address_.hostHeader());
  request_.set(http::field::content_length, "0");
}

void OnlineRequest::start() {
  resolver_.async_resolve(address_.host, address_.port,
                          [self = shared_from_this()](beast::error_code ec, tcp::resolver::results_type results) {
                            self->on_resolve(ec, std::move(results));
                          });
}

void OnlineRequest::on_resolve(beast::error_code ec, tcp::resolver::results_type results) {
  // A failed lookup ends the request. The lookup itself runs under no deadline set here; the
  // stream deadline starts only after it.
  if (ec) return;
  // One deadline for connect, send and reply: a silent endpoint is dropped.
  stream_.expires_after(timeout_);
  stream_.async_connect(results, [self = shared_from_this()](beast::error_code e, tcp::endpoint const& ep) {
    self->on_connect(e, ep);
  });
}

void OnlineRequest::on_connect(beast::error_code ec, tcp::endpoint const&) {
  if (ec) return;
  http::async_write(stream_, request_, [self = shared_from_this()](beast::error_code e, std::size_t n) {
    self->on_write(e, n);
  });
}

void OnlineRequest::on_write(beast::error_code ec, std::size_t) {
  if (ec) return;
  // Only the header is parsed, into an empty-body parser, so no reply body is read.
  http::async_read_header(stream_, buffer_, reply_, [self = shared_from_this()](beast::error_code e, std::size_t n) {
    self->online_handler(e, n);
  });
}

void OnlineRequest::online_handler(beast::error_code, std::size_t) {
  // The reply (or its failure) ends the exchange; its status and body do not matter.
  beast::error_code ignored;
  // Errors are ignored, because the socket may already be closed after a timeout or a failure.
  stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
  stream_.close();
}
