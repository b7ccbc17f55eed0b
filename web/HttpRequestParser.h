#pragma once
#include <cstddef>
#include <memory>
#include <string>

#include "web/HttpRequest.h"

// Turns the bytes of one connection into requests, one at a time. Pure: no
// sockets, so it is tested on bytes. HTTP/1.0 and 1.1, bodies by
// Content-Length or chunked; the raw bytes of each request are kept.
class HttpRequestParser {
 public:
  enum class Status { NeedMore, Complete, Error };
  struct Limits {
    std::size_t header = 8 * 1024;  // request line and header block
    std::size_t body = 1024 * 1024;
  };

  HttpRequestParser();
  explicit HttpRequestParser(Limits limits);
  ~HttpRequestParser();
  HttpRequestParser(HttpRequestParser const&) = delete;
  HttpRequestParser& operator=(HttpRequestParser const&) = delete;

  // Consumes bytes from the front of `input`; what belongs to a later
  // request stays there. After Complete call take(); after Error the
  // connection is done and errorStatus() tells the status to answer with.
  Status feed(std::string& input);
  // The complete request; the parser is then ready for the next one.
  HttpRequest take();
  // 400, 413 or 431 after an Error.
  int errorStatus() const { return errorStatus_; }
  // True once when the header asked for "100 Continue" and the body is due.
  bool takeContinue();
  // Whether any byte of a request has arrived since the last take().
  bool started() const { return !raw_.empty(); }

 private:
  struct Impl;
  void reset();

  Limits limits_;
  std::unique_ptr<Impl> impl_;
  std::string raw_;
  Status status_ = Status::NeedMore;
  int errorStatus_ = 0;
  bool continueDue_ = false;
  bool continueChecked_ = false;
};

// Splits a request target into path and query ("" when none). An absolute
// form ("http://host/path") is reduced to its path.
void splitTarget(std::string const& target, std::string& path, std::string& query);
