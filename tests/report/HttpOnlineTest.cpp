#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ReportCatcher.h"
#include "report/HttpOnline.h"
#include "support/TestSupport.h"

namespace {

using namespace std::chrono;
using vtx::test::eventually;
using vtx::test::ReportCatcher;

constexpr time_t kStart = 1000000;
constexpr int kFirstDelay = 2;  // not above the shortest interval
char const kReportTarget[] = "/record/online?projectName=Vantorix&version=1.5.0&system=linux";

// A clock the test sets by hand and that counts how often the report
// thread looked at it, so a test knows when a time has been seen.
class FakeClock {
 public:
  std::function<time_t()> function() {
    return [this] {
      ++reads_;
      return now_.load();
    };
  }
  // Waits until the report thread has taken its start time.
  void waitForStart() {
    ASSERT_TRUE(eventually([&] { return reads_ >= 1; }, seconds(5))) << "report thread did not start";
  }
  // Sets the time and waits until the report thread has acted on it.
  void setAndWaitSeen(time_t t) {
    now_ = t;
    int seen = reads_;
    ASSERT_TRUE(eventually([&] { return reads_ >= seen + 2; }, seconds(5))) << "report thread stalled";
  }

 private:
  std::atomic<time_t> now_{kStart};
  std::atomic<int> reads_{0};
};

HttpOnline::Timing fakeTiming(FakeClock& clock, milliseconds poll = milliseconds(10)) {
  HttpOnline::Timing timing;
  timing.clock = clock.function();
  timing.firstDelay = kFirstDelay;
  timing.poll = poll;
  return timing;
}

std::string urlFor(ReportCatcher const& catcher, std::string const& target = kReportTarget) {
  return "127.0.0.1:" + std::to_string(catcher.port()) + target;
}

bool countReaches(ReportCatcher const& catcher, size_t n) {
  return eventually([&] { return catcher.count() >= n; }, seconds(3));
}

TEST(HttpOnline, SendsAPlainGetWithHostAndZeroLengthThenClosesAtTheReply) {
  ReportCatcher catcher;
  FakeClock clock;
  HttpOnline online(fakeTiming(clock));
  online.start(urlFor(catcher).c_str(), 3);
  clock.waitForStart();

  clock.setAndWaitSeen(kStart + kFirstDelay + 1);
  ASSERT_TRUE(countReaches(catcher, 1));
  auto request = catcher.requests().at(0);
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.version, "HTTP/1.1");
  EXPECT_EQ(request.path, "/record/online");
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(request.query, (Pairs{{"projectName", "Vantorix"}, {"version", "1.5.0"}, {"system", "linux"}}));
  EXPECT_EQ(request.headers["host"], "127.0.0.1:" + std::to_string(catcher.port()));
  EXPECT_EQ(request.headers["content-length"], "0");
  EXPECT_EQ(request.headers.count("transfer-encoding"), 0u);
  // The catcher keeps the connection open after its reply; the report hangs up.
  EXPECT_TRUE(eventually([&] { return catcher.closedByClient() == 1; }, seconds(3)));

  // Whole seconds and a strict comparison: the next one is due interval + 1 later.
  clock.setAndWaitSeen(kStart + kFirstDelay + 1 + 3);
  EXPECT_EQ(catcher.count(), 1u);
  clock.setAndWaitSeen(kStart + kFirstDelay + 1 + 4);
  ASSERT_TRUE(countReaches(catcher, 2));
  EXPECT_EQ(catcher.requests().at(1).path, "/record/online");
  online.stop();
  EXPECT_EQ(catcher.count(), 2u);
}

TEST(HttpOnline, StopBeforeTheFirstReportSendsNothing) {
  ReportCatcher catcher;
  FakeClock clock;
  HttpOnline online(fakeTiming(clock));
  online.start(urlFor(catcher).c_str(), 43200);
  clock.waitForStart();
  clock.setAndWaitSeen(kStart + kFirstDelay);  // the last second before it falls due
  online.stop();
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_EQ(catcher.accepted(), 0u);
  EXPECT_EQ(catcher.count(), 0u);
}

TEST(HttpOnline, SilentEndpointHoldsNeitherTheNextReportNorStop) {
  ReportCatcher catcher(ReportCatcher::Mode::Silent);
  FakeClock clock;
  HttpOnline online(fakeTiming(clock, milliseconds(1000)));  // the production poll period
  online.start(urlFor(catcher).c_str(), 2);
  clock.waitForStart();

  clock.setAndWaitSeen(kStart + kFirstDelay + 1);
  ASSERT_TRUE(countReaches(catcher, 1));
  clock.setAndWaitSeen(kStart + kFirstDelay + 4);
  ASSERT_TRUE(countReaches(catcher, 2)) << "an unanswered request held up the next report";

  auto before = steady_clock::now();
  online.stop();
  EXPECT_LT(steady_clock::now() - before, milliseconds(1500));
}

TEST(HttpOnline, SilentEndpointIsDroppedAfterTheRequestTimeout) {
  ReportCatcher catcher(ReportCatcher::Mode::Silent);
  FakeClock clock;
  auto timing = fakeTiming(clock);
  timing.requestTimeout = milliseconds(300);
  HttpOnline online(timing);
  online.start(urlFor(catcher).c_str(), 43200);
  clock.waitForStart();
  clock.setAndWaitSeen(kStart + kFirstDelay + 1);
  ASSERT_TRUE(countReaches(catcher, 1));
  EXPECT_TRUE(eventually([&] { return catcher.closedByClient() == 1; }, seconds(3)));
  online.stop();
}

// The schedule, seen from the endpoint: after each clock value the number of
// reports received so far.
struct Step {
  time_t clock;  // seconds after kStart
  size_t reportsSoFar;
};

struct ScheduleCase {
  char const* name;
  int interval;
  int secondStartInterval;  // 0: no second start; else one with another address
  std::vector<Step> steps;
};

std::ostream& operator<<(std::ostream& os, ScheduleCase const& c) { return os << c.name; }

class HttpOnlineSchedule : public testing::TestWithParam<ScheduleCase> {};

TEST_P(HttpOnlineSchedule, ReportsFallDueAtTheExpectedSeconds) {
  auto const& c = GetParam();
  ReportCatcher catcher;
  FakeClock clock;
  HttpOnline online(fakeTiming(clock));
  online.start(urlFor(catcher).c_str(), c.interval);
  clock.waitForStart();
  if (c.secondStartInterval) online.start(urlFor(catcher, "/elsewhere").c_str(), c.secondStartInterval);

  for (auto const& step : c.steps) {
    clock.setAndWaitSeen(kStart + step.clock);
    if (step.reportsSoFar > 0) countReaches(catcher, step.reportsSoFar);
    EXPECT_EQ(catcher.count(), step.reportsSoFar) << "at clock +" << step.clock;
  }
  online.stop();
  EXPECT_EQ(catcher.count(), c.steps.back().reportsSoFar);
  for (auto const& r : catcher.requests()) EXPECT_EQ(r.path, "/record/online");
}

constexpr time_t kHourBack = -3600;

INSTANTIATE_TEST_SUITE_P(
    Table, HttpOnlineSchedule,
    testing::Values(
        ScheduleCase{"IntervalZeroRaisedToTwo", 0, 0, {{1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 1}, {6, 2}, {8, 2}, {9, 3}}},
        ScheduleCase{"IntervalOneRaisedToTwo", 1, 0, {{2, 0}, {3, 1}, {5, 1}, {6, 2}}},
        ScheduleCase{"IntervalThreeKept", 3, 0, {{2, 0}, {3, 1}, {6, 1}, {7, 2}}},
        ScheduleCase{"SecondStartChangesNothing", 2, 10, {{2, 0}, {3, 1}, {5, 1}, {6, 2}, {9, 3}}},
        ScheduleCase{"ClockBackDuringFirstWaitRestartsIt",
                     10,
                     0,
                     {{1, 0}, {1 + kHourBack, 0}, {1 + kHourBack + 10, 0}, {1 + kHourBack + 11, 1}}},
        ScheduleCase{"ClockBackAfterAReportRestartsTheWait",
                     2,
                     0,
                     {{3, 1}, {3 + kHourBack, 1}, {3 + kHourBack + 2, 1}, {3 + kHourBack + 3, 2}}},
        ScheduleCase{"ClockForwardMakesOneReportDue", 2, 0, {{3, 1}, {100000, 2}, {100001, 2}, {100003, 3}}}),
    [](auto const& info) { return std::string(info.param.name); });

}  // namespace
