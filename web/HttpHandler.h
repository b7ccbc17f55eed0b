#pragma once

class HttpConnection;

// Events the HTTP server hands to its handler.
enum HttpEvent {
  HTTP_EVENT_REQUEST = 1,  // eventData: the HttpRequest*, c: its connection
  HTTP_EVENT_TIMER = 2,    // eventData: nullptr, c: the listener (replies are dropped)
};

// Called on the server's thread for every event; userData is what was given
// to HttpServer::start.
using HttpHandler = void (*)(HttpConnection* c, int event, void* eventData, void* userData);
