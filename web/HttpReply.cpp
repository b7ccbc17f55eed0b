/*
 * Builds the raw text of HTTP replies: the login header block with its session cookie,
 * JSON-escaped message bodies, and complete plain-text error replies with a matching status line
 * and Content-Length. sendApiReply writes a header block, then the body as one chunk and the
 * zero-length terminating chunk, and marks the connection to close once all of it is sent.
 */
#include "web/HttpReply.h"

#include <cinttypes>
#include <cstdio>

#include "web/HttpConnection.h"

std::string loginHeaderBlock(std::uint64_t sessionId) {
  char cookie[64];
  // The session id is written in lowercase hex without leading zeros, so 255 becomes "vtx=ff";
  // even 16 hex digits give a 42-byte line, well inside the 64-byte buffer.
  std::snprintf(cookie, sizeof cookie, "Set-Cookie: %s=%" PRIx64 "; path=/\r\n", "vtx", sessionId);
  std::string block =
      "HTTP/1.1 200 OK\r\n"
      "content-type:application/json; charset=utf-8\r\n"
      "Transfer-Encoding: chunked\r\n";
  block += cookie;
  block += "Access-Control-Allow-Origin:*\r\nConnection:close\r\n\r\n";
  return block;
}

std::string jsonEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string messageBody(std::string_view message) {
  return "{ \"message\": \"" + jsonEscape(message) + "\" }";
}

std::string plainReply(int status) {
  char const* reason = "Bad Request";
  switch (status) {
    case 403: reason = "Forbidden"; break;
    case 404: reason = "Not Found"; break;
    case 405: reason = "Method Not Allowed"; break;
    case 408: reason = "Request Timeout"; break;
    case 413: reason = "Payload Too Large"; break;
    case 431: reason = "Request Header Fields Too Large"; break;
    case 500: reason = "Internal Server Error"; break;
    // Any status not listed, 400 included, is answered as 400 Bad Request, so the status number
    // and reason always agree.
    default: status = 400; break;
  }
  std::string text = std::string(reason) + "\n";
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(text.size()) +
         "\r\nConnection: close\r\n\r\n" + text;
}

void sendApiReply(HttpConnection* c, std::string_view headerBlock, std::string_view body) {
  c->send(headerBlock);
  // An empty chunk would end the body early.
  if (!body.empty()) c->sendChunk(body);
  // This empty chunk is the terminator of the chunked body, and it must come last.
  c->sendChunk({});
  c->closeWhenSent();
}
