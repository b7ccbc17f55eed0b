// Placeholder handlers until their feature lands.
#include "app/HttpHelper.h"

void HttpHelper::handle_user_save(HttpConnection*, HttpRequest const&) {}
void HttpHelper::handle_user_search(HttpConnection*, HttpRequest const&) {}
void HttpHelper::handle_user_delete(HttpConnection*, HttpRequest const&) {}
void HttpHelper::handle_auth_save(HttpConnection*, HttpRequest const&) {}
void HttpHelper::handle_auth_search(HttpConnection*, HttpRequest const&) {}
void HttpHelper::handle_auth_delete(HttpConnection*, HttpRequest const&) {}
