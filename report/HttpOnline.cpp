/*
 * Runs the periodic report on a thread of its own around a private io_context. start fixes the
 * interval, parses the address and launches the thread. On that thread a timer looks at the clock
 * every poll period and sends one OnlineRequest when more than an interval has passed since the
 * last report. Only running is atomic, so the other Impl fields are set by start before the thread
 * exists and cleared by stop after it has been joined.
 */
#include "report/HttpOnline.h"

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "report/OnlineRequest.h"
#include "report/ReportAddress.h"

namespace {
// Floor for the report interval in seconds; start raises anything smaller, zero and negative
// values included, to it.
constexpr int kShortestInterval = 2;
}

struct HttpOnline::Impl {
  explicit Impl(Timing t) : timing(std::move(t)) {}

  void run();
  void scheduleTick(boost::asio::steady_timer& tick);
  void onTick();

  Timing timing;
  std::atomic<bool> running{false};
  std::string url;
  int interval = 0;
  std::optional<ReportAddress> address;
  std::unique_ptr<boost::asio::io_context> io;
  std::thread thread;
  time_t lastReport = 0;
};

void HttpOnline::Impl::run() {
  // The timer lives on this thread's stack for the whole io->run, so the reference the handler
  // captures stays valid until run returns.
  boost::asio::steady_timer tick(*io);
  // Placed so that the first report falls due once more than firstDelay seconds have passed.
  lastReport = timing.clock() + timing.firstDelay - interval;
  scheduleTick(tick);
  io->run();
}

void HttpOnline::Impl::scheduleTick(boost::asio::steady_timer& tick) {
  tick.expires_after(timing.poll);
  tick.async_wait([this, &tick](boost::system::error_code ec) {
    // A cancelled wait or a cleared running flag ends the chain, because no new wait is queued.
    if (ec || !running) return;
    onTick();
    scheduleTick(tick);
  });
}

void HttpOnline::Impl::onTick() {
  time_t now = timing.clock();
  if (now < lastReport) lastReport = now;  // the clock went back: wait a whole interval again
  // Strictly more than interval. With interval 60 and firstDelay 120, a start at clock 1000 sets
  // lastReport to 1060, so the first report goes out at the first poll where now is 1121 or later.
  if (now - lastReport > interval) {
    lastReport = now;
    // With an unusable address the schedule still moves on, but nothing is sent.
    if (address) OnlineRequest::send(*io, *address, timing.requestTimeout);
  }
}

HttpOnline::HttpOnline() : HttpOnline(Timing()) {}
HttpOnline::HttpOnline(Timing timing) : impl_(std::make_unique<Impl>(std::move(timing))) {}
HttpOnline::~HttpOnline() { stop(); }

void HttpOnline::start(char const* url, int interval) {
  if (impl_->running) return;
  impl_->running = true;
  impl_->interval = interval < kShortestInterval ? kShortestInterval : interval;
  impl_->url = url ? url : "";
  impl_->address = ReportAddress::parse(impl_->url);
  if (!impl_->address) std::printf("online report address is not usable: %s\n", impl_->url.c_str());
  impl_->io = std::make_unique<boost::asio::io_context>();
  // The thread gets a raw Impl pointer; impl_ outlives the thread because the destructor calls
  // stop, which joins it.
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

void HttpOnline::stop() {
  impl_->running = false;
  if (impl_->thread.joinable()) {
    // io->stop makes run return even with the timer or a request pending, so join waits neither
    // for the poll period nor for the request timeout.
    impl_->io->stop();
    impl_->thread.join();
  }
  // Drops a request still in flight along with its connection.
  impl_->io.reset();
  impl_->url.clear();
}
