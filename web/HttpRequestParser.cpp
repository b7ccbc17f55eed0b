/*
 * Wraps a Boost.Beast request parser to turn a connection's bytes into HttpRequest values one at a
 * time. feed hands bytes to the parser, moves exactly the consumed bytes into raw_, and once the
 * header is parsed checks a single time per request for "Expect: 100-continue". take copies the
 * finished message out, and reset then builds a fresh Beast parser, since one parser handles a
 * single message.
 */
#include "web/HttpRequestParser.h"

#include <strings.h>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <optional>

namespace http = boost::beast::http;

struct HttpRequestParser::Impl {
  std::optional<http::request_parser<http::string_body>> parser;
};

HttpRequestParser::HttpRequestParser() : HttpRequestParser(Limits{}) {}

HttpRequestParser::HttpRequestParser(Limits limits) : limits_(limits), impl_(std::make_unique<Impl>()) {
  reset();
}

HttpRequestParser::~HttpRequestParser() = default;

void HttpRequestParser::reset() {
  auto& p = impl_->parser.emplace();
  p.header_limit(static_cast<std::uint32_t>(limits_.header));
  p.body_limit(limits_.body);
  // Eager mode lets one put call go on into the body in the same call instead of stopping when the
  // header is done.
  p.eager(true);
  raw_.clear();
  status_ = Status::NeedMore;
  errorStatus_ = 0;
  continueDue_ = false;
  continueChecked_ = false;
}

// Oversized header gives 431, oversized body 413, and every other parse error 400.
static int statusFor(boost::system::error_code const& ec) {
  if (ec == http::error::header_limit) return 431;
  if (ec == http::error::body_limit) return 413;
  return 400;
}

HttpRequestParser::Status HttpRequestParser::feed(std::string& input) {
  if (status_ != Status::NeedMore) return status_;
  auto& p = *impl_->parser;
  // Blank lines between requests are tolerated.
  if (raw_.empty()) {
    // Only CR and LF bytes before a request line are dropped; input made only of line breaks is
    // emptied and the status stays NeedMore.
    std::size_t skip = input.find_first_not_of("\r\n");
    input.erase(0, skip == std::string::npos ? input.size() : skip);
  }
  while (!input.empty()) {
    boost::system::error_code ec;
    std::size_t used = p.put(boost::asio::buffer(input.data(), input.size()), ec);
    // Only the bytes put consumed are recorded and erased, so bytes of a pipelined next request
    // stay in input for the following feed.
    raw_.append(input, 0, used);
    input.erase(0, used);
    if (ec == http::error::need_more) break;
    if (ec) {
      errorStatus_ = statusFor(ec);
      return status_ = Status::Error;
    }
    if (p.is_done()) return status_ = Status::Complete;
    // No progress and no error means the parser waits for more bytes; breaking here keeps the loop
    // from spinning.
    if (used == 0) break;
  }
  // Reached only while the request is unfinished, so a request that arrived whole returned
  // Complete above and never asks for 100 Continue.
  if (p.is_header_done() && !continueChecked_) {
    continueChecked_ = true;
    auto expect = p.get().find(http::field::expect);
    continueDue_ = expect != p.get().end() && strcasecmp(std::string(expect->value()).c_str(), "100-continue") == 0;
  }
  return status_;
}

bool HttpRequestParser::takeContinue() {
  bool due = continueDue_;
  continueDue_ = false;
  return due;
}

// On any status but Complete an empty request is returned; either way reset clears the raw bytes,
// error and continue state.
HttpRequest HttpRequestParser::take() {
  HttpRequest req;
  auto& p = *impl_->parser;
  if (status_ == Status::Complete) {
    auto& msg = p.get();
    req.method = std::string(msg.method_string());
    splitTarget(std::string(msg.target()), req.uri, req.query);
    req.version = static_cast<int>(msg.version());
    req.keepAlive = p.keep_alive();
    for (auto const& field : msg) req.headers.emplace_back(field.name_string(), field.value());
    req.body = std::move(msg.body());
    req.raw = std::move(raw_);
  }
  reset();
  return req;
}

void splitTarget(std::string const& target, std::string& path, std::string& query) {
  std::size_t start = 0;
  if (strncasecmp(target.c_str(), "http://", 7) == 0 || strncasecmp(target.c_str(), "https://", 8) == 0) {
    std::size_t slash = target.find('/', target.find("//") + 2);
    std::size_t mark = target.find('?', target.find("//") + 2);
    start = std::min(slash, mark);
    if (start == std::string::npos) {
      path = "/";
      query.clear();
      return;
    }
  }
  std::size_t q = target.find('?', start);
  if (q == std::string::npos) {
    path = target.substr(start);
    query.clear();
  } else {
    path = target.substr(start, q - start);
    query = target.substr(q + 1);
  }
  if (path.empty()) path = "/";
}
