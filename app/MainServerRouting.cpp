// The HTTP event handler: API routes by exact path, static files otherwise,
// and the periodic session sweep.
#include <string>

#include "app/HttpHelper.h"
#include "app/MainServer.h"
#include "web/CookieAuth.h"
#include "web/HttpHandler.h"
#include "web/HttpRequest.h"
#include "web/HttpServer.h"
#include "web/StaticFiles.h"

namespace {

// Pairs one exact request path with the HttpHelper member that answers it.
struct Route {
  char const* path;
  void (HttpHelper::*handler)(HttpConnection*, HttpRequest const&);
};

// The table is searched in order with exact string equality, so a path with a trailing slash or
// different case matches no entry and is served as a static file.
Route const kRoutes[] = {
    {"/api/login", &HttpHelper::handle_login},
    {"/api/logout", &HttpHelper::handle_logout},
    {"/api/user_save", &HttpHelper::handle_user_save},
    {"/api/user_search", &HttpHelper::handle_user_search},
    {"/api/user_delete", &HttpHelper::handle_user_delete},
    {"/api/auth_save", &HttpHelper::handle_auth_save},
    {"/api/auth_search", &HttpHelper::handle_auth_search},
    {"/api/auth_delete", &HttpHelper::handle_auth_delete},
    {"/api/save", &HttpHelper::handle_add_save},
    {"/api/search", &HttpHelper::handle_search},
    {"/api/monitor", &HttpHelper::handle_monitor},
    {"/api/delete", &HttpHelper::handle_delete},
    {"/api/version", &HttpHelper::handle_version},
    {"/api/rtmp/play", &HttpHelper::handle_rtmp_play},
    {"/api/rtmp/done", &HttpHelper::handle_rtmp_done},
    {"/api/rtmp/stop", &HttpHelper::handle_rtmp_stop},
    {"/api/rtmp/notice", &HttpHelper::handle_rtmp_notice},
    {"/api/cluster/save", &HttpHelper::handle_cluster_save},
    {"/api/cluster/get", &HttpHelper::handle_cluster_get},
};

}  // namespace

// Timer events only sweep sessions. Request events with data go to the first route whose path
// equals the URI, or to static files otherwise. Any other event, or a request without data, is
// ignored.
void MainServer::http_handler(HttpConnection* c, int event, void* eventData, void* userData) {
  auto* self = static_cast<MainServer*>(userData);
  // A null userData, or a helper already released, turns every event into a no-op.
  if (self == nullptr || !self->helper_) return;
  HttpHelper* helper = self->helper_.get();
  if (event == HTTP_EVENT_TIMER) {
    helper->cookieAuth()->check_sessions();
    return;
  }
  if (event != HTTP_EVENT_REQUEST || eventData == nullptr) return;
  auto const& req = *static_cast<HttpRequest const*>(eventData);
  for (auto const& route : kRoutes) {
    // Calls the member through the table's pointer on this server's helper; its void result is
    // returned directly.
    if (req.uri == route.path) return (helper->*route.handler)(c, req);
  }
  StaticOptions defaults;
  serveStatic(c, req, self->http_ ? self->http_->options() : defaults);
}
