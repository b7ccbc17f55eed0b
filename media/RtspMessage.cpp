/*
 * Turns RTSP requests, responses and interleaved frames into their wire form, reads CSeq as a
 * number, and maps status codes to reason phrases. Requests and responses share headersWithBody.
 * It adds Content-Length when there is a body, then writes the blank line that ends the headers
 * and the body itself.
 */
#include "media/RtspMessage.h"

#include "media/TextUtil.h"

namespace media {

namespace {

// Only the first CSeq field is read; it is trimmed and must be a number within 32 bits, or the
// result is nullopt.
std::optional<unsigned> cseqOf(RtspHeaders const& headers) {
  auto value = headers.get("CSeq");
  if (!value) return std::nullopt;
  auto number = parseUnsigned(trim(*value), UINT32_MAX);
  if (!number) return std::nullopt;
  return static_cast<unsigned>(*number);
}

// headers is taken by value, so Content-Length is set on a copy and the message itself is
// unchanged. With an empty body, any Content-Length already present is written as it stands.
std::string headersWithBody(RtspHeaders headers, std::string const& body) {
  if (!body.empty()) headers.set("Content-Length", std::to_string(body.size()));
  return headers.serialise() + "\r\n" + body;
}

}  // namespace

std::optional<unsigned> RtspRequest::cseq() const { return cseqOf(headers); }

std::string RtspRequest::serialise() const {
  return method + " " + uri + " " + version + "\r\n" + headersWithBody(headers, body);
}

std::optional<unsigned> RtspResponse::cseq() const { return cseqOf(headers); }

std::string RtspResponse::serialise() const {
  return version + " " + std::to_string(statusCode) + " " + reason + "\r\n" + headersWithBody(headers, body);
}

std::string InterleavedFrame::serialise() const {
  std::uint8_t head[4];
  // A payload over 65535 bytes gives an empty string, not a frame whose length field is wrong.
  if (!interleavedHeader(channel, payload.size(), head)) return {};
  std::string out(reinterpret_cast<char const*>(head), 4);
  out.append(reinterpret_cast<char const*>(payload.data()), payload.size());
  return out;
}

// The length is big-endian: a 1400-byte payload gives 0x05, 0x78.
bool interleavedHeader(std::uint8_t channel, std::size_t size, std::uint8_t out[4]) {
  if (size > 0xFFFF) return false;
  out[0] = '$';
  out[1] = channel;
  out[2] = static_cast<std::uint8_t>(size >> 8);
  out[3] = static_cast<std::uint8_t>(size & 0xFF);
  return true;
}

// Codes not listed give "Unknown"; the switch is the only source of phrases.
char const* reasonPhrase(int statusCode) {
  switch (statusCode) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 250: return "Low on Storage Space";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Moved Temporarily";
    case 303: return "See Other";
    case 305: return "Use Proxy";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 413: return "Request Entity Too Large";
    case 414: return "Request-URI Too Long";
    case 415: return "Unsupported Media Type";
    case 451: return "Parameter Not Understood";
    case 454: return "Session Not Found";
    case 455: return "Method Not Valid in This State";
    case 457: return "Invalid Range";
    case 459: return "Aggregate Operation Not Allowed";
    case 460: return "Only Aggregate Operation Allowed";
    case 461: return "Unsupported Transport";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "RTSP Version Not Supported";
    case 551: return "Option not supported";
    default: return "Unknown";
  }
}

}  // namespace media
