// Placeholder until the HTTP server lands.
#include "app/MainServer.h"
void MainServer::http_handler(HttpConnection*, int, void*, void*) {}
