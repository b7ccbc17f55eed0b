// Placeholder until the RTSP service lands: no server, nothing served.
#include "rtsp/RtspHost.h"

#include "media/CredentialStore.h"

struct RtspHost::Impl {
  media::CredentialStore* credentials = nullptr;
};

RtspHost::RtspHost(unsigned short, media::CredentialStore* credentials, unsigned int)
    : impl_(std::make_unique<Impl>()) {
  impl_->credentials = credentials;
}
RtspHost::~RtspHost() = default;
int RtspHost::start() { return 1; }
void RtspHost::stop() {}
int RtspHost::add(char const*, char const*, int) { return 0; }
int RtspHost::remove(char const*) { return 0; }
unsigned RtspHost::count() { return 0; }
std::vector<RtspHost::ChannelEntry> RtspHost::channels() { return {}; }
int RtspHost::clients(char const*) { return 0; }
int RtspHost::setAuth(char const* user, char const* password) {
  if (!impl_->credentials || !user || !password) return 0;
  impl_->credentials->addUserRecord(user, password);
  return 1;
}
void RtspHost::removeAuth(char const* user) {
  if (impl_->credentials && user) impl_->credentials->removeUserRecord(user);
}
