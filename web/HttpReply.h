#pragma once
#include <cstdint>
#include <string>
#include <string_view>

class HttpConnection;

// The fixed header blocks of the JSON API. Every API reply starts with one
// of them, written as it stands; the body follows chunked.
#define VTX_API_HEADERS                              \
  "content-type:application/json; charset=utf-8\r\n" \
  "Transfer-Encoding: chunked\r\n"                     \
  "Access-Control-Allow-Origin:*\r\n"                  \
  "Connection:close\r\n\r\n"

inline constexpr char kReply200[] = "HTTP/1.1 200 OK\r\n" VTX_API_HEADERS;
inline constexpr char kReply400[] = "HTTP/1.1 400 Bad Request\r\n" VTX_API_HEADERS;
inline constexpr char kReply401[] = "HTTP/1.1 401 Unauthorized\r\n" VTX_API_HEADERS;
inline constexpr char kReply403[] = "HTTP/1.1 403 Forbidden\r\n" VTX_API_HEADERS;
inline constexpr char kReply404[] = "HTTP/1.1 404 NOT FOUND\r\n" VTX_API_HEADERS;
inline constexpr char kReply503[] = "HTTP/1.1 503 Service Unavailable\r\n" VTX_API_HEADERS;

#undef VTX_API_HEADERS

// The 200 block of a successful login, with the session cookie line.
std::string loginHeaderBlock(std::uint64_t sessionId);

// A JSON string's contents: quote, backslash and control characters escaped,
// every other byte (non-ASCII included) as it is.
std::string jsonEscape(std::string_view text);

// The message reply body: { "message": "<text>" }.
std::string messageBody(std::string_view message);

// A complete plain-text reply for errors outside the API (400, 404, 413,
// 431, 500 and the like) that closes the connection.
std::string plainReply(int status);

// Header block unchanged, the body as one chunk, then the last chunk; the
// connection closes once it is written.
void sendApiReply(HttpConnection* c, std::string_view headerBlock, std::string_view body);
