/*
 * Builds and owns the RTSP and RTMP hosts, the credential store, the database and the cookie
 * sessions, and joins them at start. init must run before any handler: it starts the RTSP host,
 * hands the RTMP host to the cloud link, opens the database and replays its channels and
 * credentials into both hosts. The destructor tears them down in a fixed order.
 */
#include "app/HttpHelper.h"

#include <cstdio>
#include <cstring>

#include "cloud/CloudHelper.h"
#include "media/CredentialStore.h"
#include "rtmp/RtmpHost.h"
#include "rtsp/RtspHost.h"
#include "store/DbHelper.h"
#include "web/CookieAuth.h"

namespace {
constexpr unsigned int kMaxPacketBuffer = 2048000;
// A relative path, so the database is opened in the working directory.
constexpr char kDatabaseFile[] = "data.db";
}  // namespace

// notifyAllow_ is built from the member settings_, not the moved-from argument; this relies on
// settings_ being declared before notifyAllow_.
HttpHelper::HttpHelper(CloudHelper* cloud, Settings settings)
    : cookies_(std::make_unique<CookieAuth>()),
      cloud_(cloud),
      settings_(std::move(settings)),
      notifyAllow_(settings_.notifyAllow) {
  // Allow-list entries that could not be read are only reported here, once; they have no other
  // effect.
  for (auto const& entry : notifyAllow_.ignoredEntries())
    std::printf("\"notify_allow\": \"%s\" is not an address or CIDR block, ignored\n", entry.c_str());
  std::fflush(stdout);
}

HttpHelper::~HttpHelper() {
  rtsp_.reset();  // stops its loop before the credentials it reads go away
  credentials_.reset();
  db_.reset();
  cookies_.reset();
  rtmp_.reset();
}

// Order matters: the credential store must exist before the RTSP host gets a pointer to it, and
// both hosts must exist before the stored channels are replayed into them. On any failure the
// members made so far stay owned and are freed by the destructor.
bool HttpHelper::init(unsigned short rtspPort) {
  credentials_ = std::make_unique<media::CredentialStore>();
  rtsp_ = std::make_unique<RtspHost>(rtspPort, credentials_.get(), kMaxPacketBuffer);
  if (!rtsp_->start()) return false;

  rtmp_ = std::make_unique<RtmpHost>();
  // The cloud link is optional; without it the RTMP host is simply not shared.
  if (cloud_) cloud_->setRtmpHost(rtmp_.get());

  db_ = std::make_unique<DbHelper>(settings_.adminPasswordMd5);
  if (!db_->open(kDatabaseFile)) {
    std::printf(" open database %s%s\n", kDatabaseFile, "failed.");
    std::fflush(stdout);
    return false;
  }
  // this is passed as the context so the static callback can reach both hosts.
  db_->channelSearch(channel_iteration, this);
  db_->authLoad(rtsp_.get());
  return true;
}

void HttpHelper::channel_iteration(char const* name, char const* rtsp_url, char const* rtmp_url, int collector,
                                   void* context) {
  // The context must be the HttpHelper given by init.
  auto* self = static_cast<HttpHelper*>(context);
  self->rtsp_->add(name, rtsp_url, collector);
  self->rtmp_->add(name, rtsp_url, rtmp_url);
}

bool HttpHelper::startCloud() {
  if (!cloud_ || !db_) return false;
  // The running link is stopped before the new settings are checked, so a false return leaves no
  // link running.
  cloud_->stopCloud();
  MQTT_INFO info;
  std::memset(&info, 0, sizeof info);
  if (!db_->getMQTT(&info)) return false;
  // A zeroed info that getMQTT left unfilled fails this test as well.
  if (info.ip[0] == '\0' || info.clientid[0] == '\0' || info.port <= 0) return false;
  return cloud_->startCloud(&info) == 0;
}
