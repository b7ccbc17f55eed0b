/*
 * Runs one Asio io_context on the thread that calls run() until a watch flag turns non-zero.
 * Delayed tasks are kept as cancellable timers in a token-keyed map.
 */
#include "media/net/EventLoop.h"

#include <boost/asio/executor_work_guard.hpp>

namespace media {

EventLoop::EventLoop() = default;

EventLoop::~EventLoop() {
  // Timers first: their handlers must never run after the loop is gone.
  for (auto& entry : timers_) entry.second->cancel();
  timers_.clear();
}

void EventLoop::run(std::atomic<char>& watch) {
  {
    std::lock_guard<std::recursive_mutex> lock(stateMutex_);
    loopThread_ = std::this_thread::get_id();
    running_ = true;
  }
  // The work guard keeps run_for from returning early when no handler is pending.
  auto work = boost::asio::make_work_guard(context_);
  while (watch.load() == 0) {
    if (context_.stopped()) context_.restart();
    context_.run_for(kWatchPeriod);
  }
  {
    std::lock_guard<std::recursive_mutex> lock(stateMutex_);
    // running_ goes false under the same mutex that call() holds while posting. Any call that
    // posted is therefore already queued, and drainQueuedCalls() runs it.
    running_ = false;
  }
  work.reset();
  drainQueuedCalls();
  loopThread_ = std::thread::id();
}

void EventLoop::drainQueuedCalls() {
  // Everything posted while running_ was true is in the queue now.
  if (context_.stopped()) context_.restart();
  context_.poll();
}

EventLoop::TaskToken EventLoop::scheduleDelayedTask(std::chrono::microseconds delay, std::function<void()> task) {
  // Tokens start at 1, so 0 stays free to mean "none".
  TaskToken token = nextToken_++;
  auto timer = std::make_unique<boost::asio::steady_timer>(context_, delay);
  timer->async_wait([this, token, task = std::move(task)](boost::system::error_code const& ec) {
    if (ec) return;  // cancelled
    // A timer removed by unscheduleDelayedTask whose success was already queued finds no entry
    // here and does not run.
    auto it = timers_.find(token);
    if (it == timers_.end()) return;
    timers_.erase(it);
    task();
  });
  timers_.emplace(token, std::move(timer));
  return token;
}

void EventLoop::unscheduleDelayedTask(TaskToken& token) {
  if (token == 0) return;
  auto it = timers_.find(token);
  if (it != timers_.end()) {
    it->second->cancel();
    timers_.erase(it);
  }
  token = 0;
}

void EventLoop::rescheduleDelayedTask(TaskToken& token, std::chrono::microseconds delay, std::function<void()> task) {
  unscheduleDelayedTask(token);
  token = scheduleDelayedTask(delay, std::move(task));
}

}  // namespace media
