#include "app/HttpHelper.h"

#include "cloud/CloudHelper.h"
#include "media/CredentialStore.h"
#include "rtmp/RtmpHost.h"
#include "rtsp/RtspHost.h"
#include "store/DbHelper.h"
#include "web/CookieAuth.h"

HttpHelper::HttpHelper(CloudHelper* cloud, Settings settings)
    : cookies_(std::make_unique<CookieAuth>()), cloud_(cloud), settings_(std::move(settings)) {}
HttpHelper::~HttpHelper() = default;
bool HttpHelper::init(unsigned short) { return true; }
void HttpHelper::channel_iteration(char const*, char const*, char const*, int, void*) {}
bool HttpHelper::startCloud() { return false; }
