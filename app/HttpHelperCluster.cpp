// Placeholder handlers until their feature lands.
#include "app/HttpHelper.h"

void HttpHelper::handle_cluster_save(HttpConnection*, HttpRequest const&) {}
void HttpHelper::handle_cluster_get(HttpConnection*, HttpRequest const&) {}
