// Entry point: defaults, banner, configuration file, main server, then idle.
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "app/JsonConfig.h"
#include "app/MainServer.h"
#include "app/Version.h"

static HOST_INFO host;
static JsonConfig cf;

int main(int, char**) {
  host.http = 10000;
  host.rtsp = 554;
  host.win_debug = true;

  std::printf("Vantorix %s\n", kVersion);
  std::fflush(stdout);
  std::printf("Website:%s\n", kWebsite);
  std::fflush(stdout);

  if (cf.Exists() != 0) cf.CreateDefault();
  cf.Read(&host);
  Settings settings;
  cf.ReadSettings(&settings);

  // Never destroyed: the process runs until it is killed.
  auto* server = new MainServer(settings);
  server->Start(&host);

  for (;;) {
    timespec rest{0, 100 * 1000 * 1000};
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
  }
}
