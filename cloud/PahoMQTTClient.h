#pragma once
#include <MQTTAsync.h>

#include <condition_variable>
#include <mutex>

// One client of the Paho asynchronous MQTT library: connect, connect again on
// request, publish, subscribe, unsubscribe, close. Whether the link is up is
// told to the caller through its callbacks only.
//
// Every operation returns the library's code (0 for success) or -1 when there
// is no client to act on (or, for reconnect, after close). Failures of
// library calls are printed with their code.
//
// Threads: connect and close come from the owner's thread; reconnect,
// publish, subscribe and unsubscribe also from the library's callback
// threads. Library calls are never made while holding our own state lock,
// because the library runs many callbacks under its own lock and those
// callbacks call back into us. Instead close takes the handle away, waits
// for calls still using it to return, and only then destroys it.
class PahoMQTTClient {
 public:
  PahoMQTTClient();
  ~PahoMQTTClient();  // does not close a client
  PahoMQTTClient(PahoMQTTClient const&) = delete;
  PahoMQTTClient& operator=(PahoMQTTClient const&) = delete;

  // userName and password are referenced, not copied: they must stay alive
  // and unchanged while the client exists.
  int connect(char const* serverUri, char const* clientId, char const* userName, char const* password,
              MQTTAsync_onSuccess* onConnect, MQTTAsync_onFailure* onConnectFailure,
              MQTTAsync_onSuccess* onDisconnect, MQTTAsync_onFailure* onDisconnectFailure,
              MQTTAsync_connectionLost* onConnectionLost, MQTTAsync_messageArrived* onMessage,
              MQTTAsync_deliveryComplete* onDelivered, void* context);
  int reconnect();
  void close();
  int publish(char const* topic, void const* payload, int length);
  int subscribe(char const* topic);
  int unsubscribe(char const* topic);

 private:
  // A handle lent to one library call; null when there is no client.
  MQTTAsync borrow(bool refuseWhileClosing);
  void giveBack();

  MQTTAsync client_ = nullptr;
  MQTTAsync_connectOptions options_;
  MQTTAsync_onSuccess* onDisconnect_ = nullptr;
  MQTTAsync_onFailure* onDisconnectFailure_ = nullptr;
  void* disconnectContext_ = nullptr;
  std::mutex publishMutex_;  // held for the whole of publish
  int closing_ = 0;

  std::mutex lifecycleMutex_;  // connect against close; never taken on library threads
  std::mutex stateMutex_;      // the fields above; never held across a library call
  std::condition_variable idle_;
  int borrowers_ = 0;
};
