#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>

struct HttpRequest;

// One login session of the HTTP API.
struct session {
  std::uint64_t id = 0;   // 0 marks a free slot
  double created = 0;     // wall-clock seconds
  double last_used = 0;   // creation or latest successful lookup
  std::string user;       // the name given at login; no check looks at it
  std::int32_t random_value = 0;
};

// The session table: a fixed number of slots, the least recently used one
// taken over when all are in use. Touched by the HTTP thread only.
class CookieAuth {
 public:
  using Clock = std::function<double()>;  // seconds, with fraction
  static constexpr int kSlots = 1000;
  static constexpr double kIdleLimit = 1200;  // seconds without use before the sweep drops a session
  static constexpr char const* kCookieName = "vtx";

  // `clock` defaults to the wall clock; tests age sessions with their own.
  explicit CookieAuth(Clock clock = Clock());

  // The session named by the request's "vtx" cookie, renewed; null when none.
  session* get_session(HttpRequest const& req);
  // Takes a slot for `user` (evicting the least recently used one when all
  // are taken) and gives it an identifier no one can guess. Never fails.
  session* create_session(char const* user, HttpRequest const& req);
  void destroy_session(session* s);
  // Drops every session idle for more than kIdleLimit seconds.
  void check_sessions();

  int liveSessions() const;
  static double wallClock();

 private:
  session* takeSlot();
  std::uint64_t makeId(session const& s, HttpRequest const& req) const;
  bool idInUse(std::uint64_t id) const;

  std::array<session, kSlots> slots_;
  Clock clock_;
};
