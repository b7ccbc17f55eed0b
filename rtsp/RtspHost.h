#pragma once
#include <memory>
#include <string>
#include <vector>

namespace media {
class CredentialStore;
}

// The process's RTSP front end: an RTSP server on its own event-loop thread
// and the channel table of proxied streams. Every operation may be called
// from any other thread; it runs on the loop and waits for the result.
class RtspHost {
 public:
  struct ChannelEntry {
    std::string name;
    std::string url;
  };

  RtspHost(unsigned short port, media::CredentialStore* credentials, unsigned int bufferSize);
  ~RtspHost();

  int start();
  void stop();

  int add(char const* name, char const* url, int collector);
  int remove(char const* name);
  unsigned count();
  std::vector<ChannelEntry> channels();  // the channel-table walk
  int clients(char const* name);

  // `password` is the Digest HA1 value of the credential.
  int setAuth(char const* user, char const* password);
  void removeAuth(char const* user);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
