/*
 * Handles one viewer's TCP connection. Reads arrive in 16 KiB chunks and feed the parser; each
 * parsed request or interleaved frame goes to the server. Outgoing responses and media frames
 * queue in `pending_`. A posted flush sends everything queued in one gathered write, with at most
 * one write in flight at a time. Media is dropped once queued plus in-flight bytes would pass the
 * limit. `open_` stops work after `closeSocket`, and weak copies of `alive_` stop it after
 * destruction.
 */
#include "media/net/RtspServerConnection.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include "media/net/RtspServer.h"

namespace media {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr std::size_t kReadChunk = 16 * 1024;

}  // namespace

struct RtspServerConnection::Batch {
  std::vector<OutItem> items;
  std::vector<asio::const_buffer> buffers;
};

RtspServerConnection::RtspServerConnection(RtspServer& server, tcp::socket socket, unsigned id,
                                           std::size_t maxQueuedMedia)
    : server_(server), socket_(std::move(socket)), id_(id), maxQueuedMedia_(maxQueuedMedia) {
  boost::system::error_code ignored;
  peer_ = socket_.remote_endpoint(ignored);
  local_ = socket_.local_endpoint(ignored);
  socket_.set_option(tcp::no_delay(true), ignored);
  // With the socket non-blocking, the synchronous `write_some` calls in `closeSocket` cannot block
  // the loop.
  socket_.non_blocking(true, ignored);
}

RtspServerConnection::~RtspServerConnection() {
  alive_.reset();
  boost::system::error_code ignored;
  socket_.close(ignored);
}

void RtspServerConnection::start() { startRead(); }

void RtspServerConnection::startRead() {
  // The shared buffer is kept alive by the handler's capture until the read completes.
  auto buffer = std::make_shared<std::array<char, kReadChunk>>();
  std::weak_ptr<bool> alive = alive_;
  socket_.async_read_some(asio::buffer(*buffer), [this, alive, buffer](boost::system::error_code const& ec,
                                                                       std::size_t size) {
    if (alive.expired() || !open_) return;
    if (ec) {
      fail();
      return;
    }
    onData(buffer->data(), size);
    // Dispatch may close or destroy this connection, so both conditions are checked again before
    // re-arming the read.
    if (alive.expired() || !open_) return;
    startRead();
  });
}

void RtspServerConnection::onData(char const* data, std::size_t size) {
  std::weak_ptr<bool> alive = alive_;
  server_.onConnectionActivity(*this);
  parser_.feed(data, size);
  while (open_) {
    RtspItem item;
    ParseStatus status = parser_.next(item);
    if (status == ParseStatus::needMore) return;
    // The 400 is queued first. `fail` then leads the server to `closeSocket`, which writes queued
    // text directly when no write is in flight, so the reply can still leave before the close.
    if (status == ParseStatus::bad) {
      RtspResponse response;
      response.statusCode = 400;
      response.reason = reasonPhrase(400);
      sendResponse(response);
      fail();
      return;
    }
    if (auto* request = std::get_if<RtspRequest>(&item)) {
      server_.onRequest(*this, *request);
    } else if (auto* frame = std::get_if<InterleavedFrame>(&item)) {
      server_.onViewerPacket(*this, frame->channel, frame->payload.data(), frame->payload.size());
    }
    // The while condition stops the loop once a request closes the connection; this check stops it
    // if dispatch destroyed the object.
    if (alive.expired()) return;
  }
}

void RtspServerConnection::fail() {
  if (!open_) return;
  server_.onConnectionEnded(*this);
}

void RtspServerConnection::sendResponse(RtspResponse const& response) {
  if (!open_) return;
  OutItem item;
  item.text = response.serialise();
  pendingBytes_ += item.text.size();
  pending_.push_back(std::move(item));
  scheduleFlush();
}

bool RtspServerConnection::sendInterleaved(std::uint8_t channel, SharedPacket const& packet) {
  if (!open_) return false;
  OutItem item;
  // A size that `interleavedHeader` refuses is rejected before anything is queued.
  if (!interleavedHeader(channel, packet->size(), item.head.data())) return false;
  // Only media is limited; responses always queue. With a 1 MiB limit and 900 KiB pending or in
  // flight, a 200 KiB packet is dropped and counted. The test uses the payload size, while the 4
  // header bytes are counted when the packet is queued.
  if (pendingBytes_ + inFlightBytes_ + packet->size() > maxQueuedMedia_) {
    ++droppedPackets_;
    return false;
  }
  item.packet = packet;
  pendingBytes_ += 4 + packet->size();
  pending_.push_back(std::move(item));
  scheduleFlush();
  return true;
}

void RtspServerConnection::scheduleFlush() {
  // While a write is in flight, its completion calls `flush` directly, so no post is needed.
  if (writing_ || flushPosted_) return;
  flushPosted_ = true;
  // Everything queued during this turn leaves in one gathered write.
  std::weak_ptr<bool> alive = alive_;
  asio::post(socket_.get_executor(), [this, alive] {
    if (alive.expired()) return;
    flushPosted_ = false;
    flush();
  });
}

void RtspServerConnection::flush() {
  if (!open_ || writing_ || pending_.empty()) return;
  // The batch owns its items until the write ends; they do not move again,
  // so the buffers may point into them.
  auto batch = std::make_shared<Batch>();
  batch->items = std::move(pending_);
  pending_.clear();
  batch->buffers.reserve(batch->items.size() * 2);
  for (auto const& item : batch->items) {
    if (item.packet) {
      batch->buffers.emplace_back(item.head.data(), item.head.size());
      batch->buffers.emplace_back(item.packet->data(), item.packet->size());
    } else {
      batch->buffers.emplace_back(item.text.data(), item.text.size());
    }
  }
  // Bytes move from pending to in flight, so the media limit still counts data the socket has not
  // yet taken.
  inFlightBytes_ = pendingBytes_;
  pendingBytes_ = 0;
  writing_ = true;
  std::weak_ptr<bool> alive = alive_;
  asio::async_write(socket_, batch->buffers, [this, alive, batch](boost::system::error_code const& ec, std::size_t) {
    // After `closeSocket` the completion leaves `writing_` set, which keeps later flushes away
    // from the closed socket.
    if (alive.expired() || !open_) return;
    writing_ = false;
    inFlightBytes_ = 0;
    if (ec) {
      fail();
      return;
    }
    // This sends whatever was queued while the write was in flight.
    flush();
  });
}

void RtspServerConnection::closeSocket() {
  if (!open_) return;
  open_ = false;
  boost::system::error_code ec;
  // When a write is in flight, synchronous writes are skipped because they could interleave with
  // it on the stream. Only queued text is written; queued media is discarded, and the first error
  // stops the rest.
  if (!writing_) {
    for (auto const& item : pending_) {
      if (!item.text.empty()) socket_.write_some(asio::buffer(item.text), ec);
      if (ec) break;
    }
  }
  pending_.clear();
  pendingBytes_ = 0;
  socket_.shutdown(tcp::socket::shutdown_both, ec);
  socket_.close(ec);
}

}  // namespace media
