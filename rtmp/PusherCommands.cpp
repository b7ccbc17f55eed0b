/*
 * Carries out the play, done, stop and notice commands on a pusher found by name. Each runs under
 * the host's mutex, so the lookup and the action happen together. An unknown name is ignored, and
 * only play reports it to the caller.
 */
#include "rtmp/PusherCommands.h"

#include <strings.h>

#include <mutex>

#include "rtmp/RtmpHost.h"
#include "rtmp/RtmpPusher.h"

namespace PusherCommands {
namespace {
constexpr double kIdleSeconds = 30.0;
}

Result play(RtmpHost& host, std::string const& name, std::string const&, std::string const& clientid) {
  std::lock_guard<std::mutex> lock(host.mutex());
  RtmpPusher* pusher = host.get(name.c_str());
  if (!pusher) return Result::PusherNotFound;
  pusher->start();
  // An empty client id starts the pusher without adding a viewer.
  if (!clientid.empty()) pusher->addViewer(clientid);
  return Result::Ok;
}

void done(RtmpHost& host, std::string const& name, std::string const& clientid) {
  std::lock_guard<std::mutex> lock(host.mutex());
  RtmpPusher* pusher = host.get(name.c_str());
  if (!pusher) return;
  pusher->removeViewer(clientid);
  // The pusher stops once its viewer count reaches zero.
  if (pusher->viewerCount() == 0) pusher->stop();
}

void stop(RtmpHost& host, std::string const& name) {
  std::lock_guard<std::mutex> lock(host.mutex());
  if (RtmpPusher* pusher = host.get(name.c_str())) pusher->stop();
}

void notice(RtmpHost& host, std::string const& call, std::string const& name, std::string const&) {
  std::lock_guard<std::mutex> lock(host.mutex());
  RtmpPusher* pusher = host.get(name.c_str());
  if (!pusher) return;
  if (strcasecmp(call.c_str(), "update_play") == 0) pusher->updateTime();
  // The idle check runs for every call name, after update_play has called updateTime; 30 seconds
  // or more stops the pusher.
  if (pusher->getDiffTime() >= kIdleSeconds) pusher->stop();
}

}  // namespace PusherCommands
