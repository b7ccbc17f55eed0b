/*
 * Runs an RTSP proxy server on its own event-loop thread and keeps the table of channel names and
 * source URLs beside it. Construction only records settings. start builds and binds the server,
 * then launches the thread. stop joins the thread before tearing down the server and the table.
 * Every channel and credential operation is wrapped in loop.call, so the server, the table and the
 * credential store are touched only through the loop, and each call hands the lambda's result back
 * to the calling thread. Before start or after stop, add, remove and clients find no server and
 * return 0.
 */
#include "rtsp/RtspHost.h"

#include <algorithm>
#include <atomic>
#include <iostream>
#include <thread>

#include "media/CredentialStore.h"
#include "media/net/EventLoop.h"
#include "rtsp/ProxyServerMediaSession.h"
#include "rtsp/ProxyServerMediaSession2.h"
#include "rtsp/RtspHostServer.h"

namespace {
// Passed to the server as its reclamationSeconds setting; sessions whose connections
// closeAllClientSocket cut are left to end by reclamation.
constexpr unsigned kReclamationSeconds = 10;
// Floor for the packet buffer: a requested bufferSize below it is raised to it, e.g. 100000
// becomes 300000.
constexpr unsigned kSmallestPacketBuffer = 300000;
}  // namespace

struct RtspHost::Impl {
  // Starts at 1 so start() can tell that no loop runs yet. stop() sets it back to 1 before
  // joining, and the join relies on loop.run returning once it sees that.
  std::atomic<char> watch{1};  // 0 while the loop runs
  std::unique_ptr<std::thread> thread;
  media::EventLoop loop;
  std::unique_ptr<RtspHostServer> server;
  // Diagnostics of the proxy sessions; their source clients trace at one less.
  int verbosityLevel = 2;
  unsigned short port = 0;
  media::CredentialStore* credentials = nullptr;
  // Packets are passed on whole, so frames of any size reach viewers; the
  // value is kept as the largest frame the service is meant to carry.
  unsigned int maxPacketBuffer = kSmallestPacketBuffer;
  std::vector<ChannelEntry> channels;  // in the order they were first added

  // Thread entry point: host is the Impl, not the RtspHost, and the loop runs on the new thread
  // until watch turns nonzero.
  static void doWork(void* host) {
    auto* self = static_cast<Impl*>(host);
    self->loop.run(self->watch);
  }
};

// Only records settings; no socket or thread exists until start().
RtspHost::RtspHost(unsigned short port, media::CredentialStore* credentials, unsigned int bufferSize)
    : impl_(std::make_unique<Impl>()) {
  impl_->port = port;
  impl_->credentials = credentials;
  impl_->maxPacketBuffer = std::max(bufferSize, kSmallestPacketBuffer);
}

// stop() also copes with a host that was never started: with no thread it skips the join and only
// clears.
RtspHost::~RtspHost() { stop(); }

// Returns 1 when the server listens and the loop thread runs, 0 otherwise. A start while already
// running returns 0 and changes nothing.
int RtspHost::start() {
  if (impl_->watch.load() == 0) return 0;
  // No thread runs the loop yet, so this lambda runs on the caller. The server is kept only if
  // listen succeeds, so after a failed start server stays null.
  bool listening = impl_->loop.call([this] {
    media::RtspServer::Settings settings;
    settings.port = impl_->port;
    settings.reclamationSeconds = kReclamationSeconds;
    auto server = std::make_unique<RtspHostServer>(impl_->loop, settings, impl_->credentials);
    std::string error;
    if (!server->listen(error)) {
      std::cerr << "Unable to create a RTSP server with port number " << impl_->port << ": " << error << "\n"
                << std::flush;
      return false;
    }
    impl_->server = std::move(server);
    std::cerr << "Create a RTSP server with port number " << impl_->port << "\n" << std::flush;
    return true;
  });
  if (!listening) return 0;
  // Cleared before the thread exists so that loop.run sees 0 from its first check; cleared later,
  // the new thread could return at once.
  impl_->watch = 0;
  impl_->thread = std::make_unique<std::thread>(&Impl::doWork, impl_.get());
  return 1;
}

void RtspHost::stop() {
  // Set before the join, otherwise the loop thread would not return and join would block.
  impl_->watch = 1;
  if (impl_->thread) {
    impl_->thread->join();
    impl_->thread.reset();
  }
  // No thread runs the loop now: this runs here, serialised with callers.
  impl_->loop.call([this] {
    // The server goes first, then the table is cleared so that count() and channels() report
    // nothing after stop.
    impl_->server.reset();
    impl_->channels.clear();
  });
}

// Publishes url under name as a proxy session: collector 0 picks ProxyServerMediaSession, 1 picks
// ProxyServerMediaSession2, and any other value returns 0. A null name or url, or an empty name,
// is refused before reaching the loop.
int RtspHost::add(char const* name, char const* url, int collector) {
  if (!name || !url || !*name) return 0;
  return impl_->loop.call([&]() -> int {
    if (!impl_->server) return 0;
    std::unique_ptr<ProxyServerMediaSession> session;
    if (collector == 0) session = ProxyServerMediaSession::createNew(*impl_->server, url, name, impl_->verbosityLevel);
    else if (collector == 1) session = ProxyServerMediaSession2::createNew(*impl_->server, url, name, impl_->verbosityLevel);
    else return 0;
    // The server takes ownership of the session. The table keeps one entry per name: re-adding a
    // name only replaces its url and keeps its position, e.g. add("a","u1") then add("a","u2")
    // leaves one entry, a with u2.
    impl_->server->addPublishedSession(std::move(session));
    auto& table = impl_->channels;
    auto it = std::find_if(table.begin(), table.end(), [&](ChannelEntry const& e) { return e.name == name; });
    if (it != table.end()) it->url = url;
    else table.push_back({name, url});
    return 1;
  });
}

// Cuts the viewers' connections before dropping the published session, then erases the table
// entry. A name absent from the table still returns 1.
int RtspHost::remove(char const* name) {
  return impl_->loop.call([&]() -> int {
    if (!impl_->server) return 0;
    if (!name) return 1;
    impl_->server->closeAllClientSocket(name);
    impl_->server->removePublishedSession(name);
    auto& table = impl_->channels;
    table.erase(std::remove_if(table.begin(), table.end(), [&](ChannelEntry const& e) { return e.name == name; }),
                table.end());
    return 1;
  });
}

// Both readers run on the loop, so they never see the table mid-update; channels() returns a copy.
unsigned RtspHost::count() {
  return impl_->loop.call([this] { return static_cast<unsigned>(impl_->channels.size()); });
}

std::vector<RtspHost::ChannelEntry> RtspHost::channels() {
  return impl_->loop.call([this] { return impl_->channels; });
}

// Returns 0 both for an unknown name and before start.
int RtspHost::clients(char const* name) {
  return impl_->loop.call([&]() -> int {
    if (!impl_->server || !name) return 0;
    return impl_->server->numServerMediaSessionClients(name);
  });
}

// Changes the store on the loop thread, where the server that was given the same store uses it.
// password is passed on unchanged as the HA1 value.
int RtspHost::setAuth(char const* user, char const* password) {
  return impl_->loop.call([&]() -> int {
    if (!impl_->credentials || !user || !password) return 0;
    impl_->credentials->addUserRecord(user, password);
    return 1;
  });
}

// A missing store or a null user makes this a no-op.
void RtspHost::removeAuth(char const* user) {
  impl_->loop.call([&] {
    if (impl_->credentials && user) impl_->credentials->removeUserRecord(user);
  });
}
