// Placeholder handlers until their feature lands.
#include "app/HttpHelper.h"

void HttpHelper::handle_rtmp_play(HttpConnection*, HttpRequest const&) {}
void HttpHelper::handle_rtmp_done(HttpConnection*, HttpRequest const&) {}
void HttpHelper::handle_rtmp_stop(HttpConnection*, HttpRequest const&) {}
void HttpHelper::handle_rtmp_notice(HttpConnection*, HttpRequest const&) {}
