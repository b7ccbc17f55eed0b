#include "app/MainServer.h"

#include "app/HttpHelper.h"
#include "web/HttpServer.h"
#include "cloud/CloudHelper.h"
#include "report/HttpOnline.h"

MainServer::MainServer(Settings settings) : settings_(std::move(settings)) {}
MainServer::~MainServer() = default;
bool MainServer::Start(HOST_INFO*) { return true; }
void MainServer::Stop() {}
