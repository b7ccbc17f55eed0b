#pragma once
#include <memory>

#include "app/NotifyAllowList.h"
#include "app/Settings.h"

class CloudHelper;
class CookieAuth;
class DbHelper;
class HttpConnection;
class RtmpHost;
class RtspHost;
struct HttpRequest;
struct session;
namespace media {
class CredentialStore;
}

// Owns the services behind the HTTP API and wires them together at start;
// carries the API handlers. Every handler runs on the HTTP thread.
class HttpHelper {
 public:
  explicit HttpHelper(CloudHelper* cloud, Settings settings = Settings());
  ~HttpHelper();

  bool init(unsigned short rtspPort);
  static void channel_iteration(char const* name, char const* rtsp_url, char const* rtmp_url,
                                int collector, void* context);
  bool startCloud();

  // Sends a reply: the header block, the body as one chunk, the last chunk.
  static void resMsg(HttpConnection* c, char const* headerBlock, char const* body);

  // Login sessions.
  void handle_login(HttpConnection* c, HttpRequest const& req);
  void handle_logout(HttpConnection* c, HttpRequest const& req);
  void handle_unauthorized(HttpConnection* c, HttpRequest const& req);
  // Web users and RTSP credentials.
  void handle_user_save(HttpConnection* c, HttpRequest const& req);
  void handle_user_search(HttpConnection* c, HttpRequest const& req);
  void handle_user_delete(HttpConnection* c, HttpRequest const& req);
  void handle_auth_save(HttpConnection* c, HttpRequest const& req);
  void handle_auth_search(HttpConnection* c, HttpRequest const& req);
  void handle_auth_delete(HttpConnection* c, HttpRequest const& req);
  // Channels.
  void handle_add_save(HttpConnection* c, HttpRequest const& req);
  void handle_search(HttpConnection* c, HttpRequest const& req);
  void handle_monitor(HttpConnection* c, HttpRequest const& req);
  void handle_delete(HttpConnection* c, HttpRequest const& req);
  // Version and cluster settings.
  void handle_version(HttpConnection* c, HttpRequest const& req);
  void handle_cluster_save(HttpConnection* c, HttpRequest const& req);
  void handle_cluster_get(HttpConnection* c, HttpRequest const& req);
  // Pusher commands from an RTMP server's notifications.
  void handle_rtmp_play(HttpConnection* c, HttpRequest const& req);
  void handle_rtmp_done(HttpConnection* c, HttpRequest const& req);
  void handle_rtmp_stop(HttpConnection* c, HttpRequest const& req);
  void handle_rtmp_notice(HttpConnection* c, HttpRequest const& req);

  CookieAuth* cookieAuth() { return cookies_.get(); }
  DbHelper* db() { return db_.get(); }
  RtspHost* rtspHost() { return rtsp_.get(); }
  RtmpHost* rtmpHost() { return rtmp_.get(); }
  Settings const& settings() const { return settings_; }

 private:
  // The session check of every protected handler: the session, or null
  // after the 401 reply has been sent.
  session* requireSession(HttpConnection* c, HttpRequest const& req);
  // The caller check of the pusher commands: false after the 403 reply.
  bool allowNotifier(HttpConnection* c, HttpRequest const& req);

  std::unique_ptr<media::CredentialStore> credentials_;
  std::unique_ptr<DbHelper> db_;
  std::unique_ptr<RtspHost> rtsp_;
  std::unique_ptr<RtmpHost> rtmp_;
  std::unique_ptr<CookieAuth> cookies_;
  CloudHelper* cloud_;
  Settings settings_;
  NotifyAllowList notifyAllow_;
};
