/*
 * Builds the server's parts from the settings and runs them. The constructor creates the cloud
 * link, then the helper that uses it, the online reporter and the HTTP server. Start brings them
 * up in a fixed order. Stop halts HTTP, the cloud link and the reporter, and the destructor also
 * removes HTTP before the helper it calls.
 */
#include "app/MainServer.h"

#include <cstdio>

#include "app/HttpHelper.h"
#include "app/Version.h"
#include "cloud/CloudHelper.h"
#include "report/HttpOnline.h"
#include "web/HttpServer.h"

// Members are initialised in declaration order, so settings_ and cloud_ already exist when helper_
// receives them.
MainServer::MainServer(Settings settings)
    : settings_(std::move(settings)),
      cloud_(std::make_unique<CloudHelper>()),
      helper_(std::make_unique<HttpHelper>(cloud_.get(), settings_)),
      online_(std::make_unique<HttpOnline>()),
      http_(std::make_unique<HttpServer>()) {}

MainServer::~MainServer() {
  http_.reset();
  cloud_->stopCloud();  // no remote command may reach the registry while it goes away
  helper_.reset();
  online_.reset();
  cloud_.reset();
}

bool MainServer::Start(HOST_INFO* info) {
  // The RTSP port is the low 16 bits of info->rtsp; if the helper fails to start, nothing else is
  // started.
  if (!helper_->init(static_cast<unsigned short>(info->rtsp & 0xFFFF))) return false;

  if (settings_.reportHost.empty()) {
    std::printf("online report disabled: report_host is empty\n");
    std::fflush(stdout);
  } else {
    char address[255];
    std::snprintf(address, sizeof address, "%s/record/online?projectName=Vantorix&version=%s&system=%s",
                  settings_.reportHost.c_str(), kVersion, "linux");
    online_->start(address, 43200);
  }

  http_->options().document_root = "./www";
  http_->options().enable_directory_listing = "no";
  http_->start(static_cast<unsigned short>(info->http & 0xFFFF), http_handler, this);

  helper_->startCloud();
  return true;
}

void MainServer::Stop() {
  http_->stop();
  cloud_->stopCloud();
  online_->stop();
}
