/*
 * Keeps login sessions in a fixed array where id 0 marks a free slot. A lookup parses the hex
 * cookie value and scans for a matching id, renewing the session it finds. Creation takes a free
 * slot or evicts the least recently used one, then draws an id from SHA-1 over the request bytes,
 * the session fields, random bytes and a fresh secret, redrawing until it is nonzero and unused.
 * check_sessions resets every slot idle past kIdleLimit.
 */
#include "web/CookieAuth.h"

#include <openssl/rand.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstring>
#include <random>

#include "web/HttpRequest.h"
#include "web/HttpVars.h"

namespace {

// Unpredictable bytes; the system generator only when OpenSSL cannot deliver.
void randomBytes(unsigned char* out, std::size_t size) {
  // RAND_bytes returns 1 on success; any other result falls back to std::random_device, one byte
  // per call.
  if (RAND_bytes(out, static_cast<int>(size)) == 1) return;
  std::random_device device;
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<unsigned char>(device());
}

// SHA-1 over a sequence of byte ranges.
class Sha1 {
 public:
  Sha1() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha1(), nullptr); }
  ~Sha1() { EVP_MD_CTX_free(ctx_); }
  Sha1(Sha1 const&) = delete;
  Sha1& operator=(Sha1 const&) = delete;
  void update(void const* data, std::size_t size) { EVP_DigestUpdate(ctx_, data, size); }
  template <typename T>
  void value(T const& v) { update(&v, sizeof v); }
  // The 20-byte digest.
  void final(unsigned char* out) { EVP_DigestFinal_ex(ctx_, out, nullptr); }

 private:
  EVP_MD_CTX* ctx_;
};

}  // namespace

// An empty clock falls back to wallClock, so clock_ is always callable.
CookieAuth::CookieAuth(Clock clock) : clock_(clock ? std::move(clock) : Clock(&CookieAuth::wallClock)) {}

double CookieAuth::wallClock() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

session* CookieAuth::get_session(HttpRequest const& req) {
  std::string const* cookie = req.header("Cookie");
  if (cookie == nullptr) return nullptr;
  std::string value = headerSubValue(*cookie, kCookieName);
  if (value.empty()) return nullptr;
  std::uint64_t id = parseHex64(value);
  // Id 0 means a free slot, so a cookie parsing to 0 must not match one.
  if (id == 0) return nullptr;
  for (auto& s : slots_) {
    if (s.id == id) {
      // A successful lookup renews the session, which is what keeps it clear of the sweep and of
      // eviction.
      s.last_used = clock_();
      return &s;
    }
  }
  return nullptr;
}

session* CookieAuth::takeSlot() {
  session* oldest = nullptr;
  for (auto& s : slots_) {
    if (s.id == 0) return &s;
    // A free slot wins at once; otherwise the smallest last_used is taken, and ties keep the
    // earliest slot.
    if (oldest == nullptr || s.last_used < oldest->last_used) oldest = &s;
  }
  // The evicted slot is reset before reuse, so its old cookie stops working.
  destroy_session(oldest);
  return oldest;
}

session* CookieAuth::create_session(char const* user, HttpRequest const& req) {
  session* s = takeSlot();
  double now = clock_();
  s->created = now;
  s->last_used = now;
  s->user = user ? user : "";
  // A zero id would free the slot and a duplicate would shadow another
  // session, so such a draw is repeated.
  std::uint64_t id = 0;
  while (id == 0 || idInUse(id)) {
    randomBytes(reinterpret_cast<unsigned char*>(&s->random_value), sizeof s->random_value);
    id = makeId(*s, req);
  }
  s->id = id;
  return s;
}

std::uint64_t CookieAuth::makeId(session const& s, HttpRequest const& req) const {
  unsigned char secret[16];
  randomBytes(secret, sizeof secret);
  Sha1 sha;
  sha.update(req.raw.data(), req.raw.size());
  sha.value(s.id);
  sha.value(s.created);
  sha.value(s.last_used);
  sha.update(s.user.data(), s.user.size());
  sha.value(s.random_value);
  sha.update(secret, sizeof secret);
  unsigned char digest[20];
  sha.final(digest);
  std::uint64_t id = 0;
  // The first eight digest bytes read little-endian: digest[0] becomes the low byte, so bytes 01
  // 02 … 08 give 0x0807060504030201.
  for (int i = 7; i >= 0; --i) id = (id << 8) | digest[i];
  return id;
}

bool CookieAuth::idInUse(std::uint64_t id) const {
  for (auto const& s : slots_) {
    if (s.id == id) return true;
  }
  return false;
}

void CookieAuth::destroy_session(session* s) {
  if (s == nullptr) return;
  *s = session{};
}

void CookieAuth::check_sessions() {
  double now = clock_();
  for (auto& s : slots_) {
    // Strictly greater: a session idle for exactly kIdleLimit seconds survives this sweep.
    if (s.id != 0 && now - s.last_used > kIdleLimit) destroy_session(&s);
  }
}

int CookieAuth::liveSessions() const {
  int live = 0;
  for (auto const& s : slots_) live += s.id != 0;
  return live;
}
