// Placeholder handlers until their feature lands.
#include "app/HttpHelper.h"

void HttpHelper::handle_login(HttpConnection*, HttpRequest const&) {}
void HttpHelper::handle_logout(HttpConnection*, HttpRequest const&) {}
void HttpHelper::handle_unauthorized(HttpConnection*, HttpRequest const&) {}
void HttpHelper::handle_version(HttpConnection*, HttpRequest const&) {}
void HttpHelper::resMsg(HttpConnection*, char const*, char const*) {}
session* HttpHelper::requireSession(HttpConnection*, HttpRequest const&) { return nullptr; }
