#pragma once
// One Asio io_context driven by one owning thread. Every object created on
// a loop belongs to it; other threads reach such objects only through
// post() or call(), never directly.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

namespace media {

class EventLoop {
 public:
  // Identifies a delayed task; 0 means "none".
  using TaskToken = std::uint64_t;
  // How often run() looks at its watch variable.
  static constexpr std::chrono::milliseconds kWatchPeriod{10};

  EventLoop();
  ~EventLoop();
  EventLoop(EventLoop const&) = delete;
  EventLoop& operator=(EventLoop const&) = delete;

  boost::asio::io_context& context() { return context_; }

  // Runs handlers on the calling thread until `watch` is non-zero; a stop
  // is noticed within kWatchPeriod. Calls still queued when it ends are
  // run before it returns, so no caller of call() is left waiting.
  void run(std::atomic<char>& watch);
  bool running() const { return running_; }
  bool onLoopThread() const { return std::this_thread::get_id() == loopThread_.load(); }

  // Loop thread (or while no thread runs the loop) only.
  TaskToken scheduleDelayedTask(std::chrono::microseconds delay, std::function<void()> task);
  // Cancels the task if it has not run yet and sets `token` to 0.
  void unscheduleDelayedTask(TaskToken& token);
  // Cancels `token` and schedules anew: a pending task is moved, not doubled.
  void rescheduleDelayedTask(TaskToken& token, std::chrono::microseconds delay, std::function<void()> task);

  // Any thread: queue `fn` to run on the loop (held until a thread runs it).
  void post(std::function<void()> fn) { boost::asio::post(context_, std::move(fn)); }

  // Any thread: run `fn` on the loop and return its result. Runs inline
  // on the loop's own thread, and also when no thread runs the loop (then
  // serialised with other such callers).
  template <class F>
  auto call(F&& fn) -> std::invoke_result_t<F&> {
    using Result = std::invoke_result_t<F&>;
    if (onLoopThread()) return fn();
    std::unique_lock<std::recursive_mutex> lock(stateMutex_);
    if (!running_) return fn();
    auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<F>(fn));
    auto result = task->get_future();
    boost::asio::post(context_, [task] { (*task)(); });
    lock.unlock();
    return result.get();
  }

 private:
  void drainQueuedCalls();

  boost::asio::io_context context_;
  std::map<TaskToken, std::unique_ptr<boost::asio::steady_timer>> timers_;
  TaskToken nextToken_ = 1;
  std::recursive_mutex stateMutex_;
  std::atomic<bool> running_{false};
  std::atomic<std::thread::id> loopThread_{};
};

}  // namespace media
