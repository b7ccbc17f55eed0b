// Placeholder handlers until their feature lands.
#include "app/HttpHelper.h"

void HttpHelper::handle_add_save(HttpConnection*, HttpRequest const&) {}
void HttpHelper::handle_search(HttpConnection*, HttpRequest const&) {}
void HttpHelper::handle_monitor(HttpConnection*, HttpRequest const&) {}
void HttpHelper::handle_delete(HttpConnection*, HttpRequest const&) {}
