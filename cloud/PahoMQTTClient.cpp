/*
 * Wraps one Paho MQTTAsync handle behind a borrow/give-back count, so the owner's thread and the
 * library's threads can both use it without holding a lock across library calls. connect fills the
 * shared connect options and publishes the handle under stateMutex_. reconnect, publish, subscribe
 * and unsubscribe each borrow it for a single call. close removes the handle, starts an
 * asynchronous disconnect, waits until borrowers_ reaches zero and only then destroys it.
 * lifecycleMutex_ keeps connect and close from overlapping.
 */
#include "cloud/PahoMQTTClient.h"

#include <cstdio>

namespace {
constexpr int kKeepAliveSeconds = 30;
// QoS 1 (at least once) is used both for publishing and for the subscription.
constexpr int kQos = 1;

void printCode(char const* format, int code) {
  std::printf(format, code);
  std::fflush(stdout);
}
}  // namespace

PahoMQTTClient::PahoMQTTClient() : options_(MQTTAsync_connectOptions_initializer) {}

PahoMQTTClient::~PahoMQTTClient() = default;

int PahoMQTTClient::connect(char const* serverUri, char const* clientId, char const* userName, char const* password,
                            MQTTAsync_onSuccess* onConnect, MQTTAsync_onFailure* onConnectFailure,
                            MQTTAsync_onSuccess* onDisconnect, MQTTAsync_onFailure* onDisconnectFailure,
                            MQTTAsync_connectionLost* onConnectionLost, MQTTAsync_messageArrived* onMessage,
                            MQTTAsync_deliveryComplete* onDelivered, void* context) {
  std::lock_guard<std::mutex> lifecycle(lifecycleMutex_);
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    // A second connect without a close in between is refused with -1.
    if (client_) return -1;
    // No client, so no reconnect can be reading the options now.
    options_.context = context;
    options_.keepAliveInterval = kKeepAliveSeconds;
    // With a clean session the broker keeps no subscriptions between connections, so the caller
    // subscribes again after every successful connect.
    options_.cleansession = 1;
    // Clearing closing_ lets reconnect borrow the new handle again; close sets it back to 1.
    closing_ = 0;
    options_.username = userName;
    options_.password = password;
    options_.onSuccess = onConnect;
    options_.onFailure = onConnectFailure;
  }

  MQTTAsync handle = nullptr;
  // With no persistence, unacknowledged QoS 1 messages are held in memory only.
  int rc = MQTTAsync_create(&handle, serverUri, clientId, MQTTCLIENT_PERSISTENCE_NONE, nullptr);
  if (rc != MQTTASYNC_SUCCESS) {
    printCode("Failed to create client, return code %d\n", rc);
    return rc;
  }
  {
    // Published before the first connect so that the success callback can
    // already subscribe through it.
    std::lock_guard<std::mutex> lock(stateMutex_);
    client_ = handle;
    onDisconnect_ = onDisconnect;
    onDisconnectFailure_ = onDisconnectFailure;
    // close builds its disconnect options from these three fields, under the same lock.
    disconnectContext_ = context;
  }

  rc = MQTTAsync_setCallbacks(handle, context, onConnectionLost, onMessage, onDelivered);
  if (rc != MQTTASYNC_SUCCESS) {
    printCode("Failed to set callbacks, return code %d\n", rc);
    return rc;
  }
  // The return code only says whether the attempt was queued. The outcome arrives later through
  // onSuccess or onFailure.
  rc = MQTTAsync_connect(handle, &options_);
  if (rc != MQTTASYNC_SUCCESS) printCode("Failed to connect, return code %d\n", rc);
  return rc;
}

int PahoMQTTClient::reconnect() {
  // Returns null when there is no handle or a close has begun; the -1 below covers both cases.
  MQTTAsync handle = borrow(true);
  if (!handle) return -1;
  // The options filled by connect are reused, callbacks and context included, so a retry reports
  // through the same onSuccess and onFailure.
  int rc = MQTTAsync_connect(handle, &options_);
  giveBack();
  if (rc != MQTTASYNC_SUCCESS) printCode("Failed to connect, return code %d\n", rc);
  return rc;
}

void PahoMQTTClient::close() {
  std::lock_guard<std::mutex> lifecycle(lifecycleMutex_);
  MQTTAsync_disconnectOptions options = MQTTAsync_disconnectOptions_initializer;
  MQTTAsync handle = nullptr;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    // Setting closing_ and clearing client_ in one locked step means every later borrow gets null.
    // Only calls that borrowed before this point can still hold the handle.
    closing_ = 1;
    handle = client_;
    options.onSuccess = onDisconnect_;
    options.onFailure = onDisconnectFailure_;
    options.context = disconnectContext_;
    client_ = nullptr;
    onDisconnect_ = nullptr;
    onDisconnectFailure_ = nullptr;
    disconnectContext_ = nullptr;
  }
  if (!handle) return;

  options.timeout = 0;  // in-flight messages are not waited for
  // The disconnect callbacks arrive later from the library, with the context saved at connect.
  int rc = MQTTAsync_disconnect(handle, &options);
  if (rc != MQTTASYNC_SUCCESS) printCode("Failed to disconnect, return code %d\n", rc);
  {
    // A call that borrowed the handle before we took it may still be inside
    // the library with it.
    std::unique_lock<std::mutex> lock(stateMutex_);
    // wait releases stateMutex_, so giveBack can run. Destroying only after borrowers_ reaches
    // zero keeps a lent handle valid until its call returns.
    idle_.wait(lock, [this] { return borrowers_ == 0; });
  }
  MQTTAsync_destroy(&handle);
}

int PahoMQTTClient::publish(char const* topic, void const* payload, int length) {
  // Only one publish runs at a time across all threads.
  std::lock_guard<std::mutex> publishLock(publishMutex_);
  MQTTAsync handle = borrow(false);
  if (!handle) return -1;

  MQTTAsync_message message = MQTTAsync_message_initializer;
  message.payload = const_cast<void*>(payload);  // the library copies it before returning
  message.payloadlen = length;
  message.qos = kQos;
  message.retained = 0;
  MQTTAsync_responseOptions response = MQTTAsync_responseOptions_initializer;
  // A default response options struct sets no per-message callbacks. Delivery is reported through
  // the deliveryComplete callback set at connect.
  int rc = MQTTAsync_sendMessage(handle, topic, &message, &response);
  giveBack();
  if (rc != MQTTASYNC_SUCCESS) printCode("Failed to publish message, return code %d\n", rc);
  return rc;
}

int PahoMQTTClient::subscribe(char const* topic) {
  MQTTAsync handle = borrow(false);
  if (!handle) return -1;
  int rc = MQTTAsync_subscribe(handle, topic, kQos, nullptr);
  giveBack();
  if (rc == MQTTASYNC_SUCCESS) {
    std::printf("Subscribing to topic %s\n using QoS%d\n", topic, kQos);
    std::fflush(stdout);
  } else {
    printCode("Failed to subscribe, return code %d\n", rc);
  }
  return rc;
}

int PahoMQTTClient::unsubscribe(char const* topic) {
  MQTTAsync handle = borrow(false);
  if (!handle) return -1;
  int rc = MQTTAsync_unsubscribe(handle, topic, nullptr);
  giveBack();
  if (rc != MQTTASYNC_SUCCESS) printCode("Failed to unsubscribe, return code %d\n", rc);
  return rc;
}

MQTTAsync PahoMQTTClient::borrow(bool refuseWhileClosing) {
  std::lock_guard<std::mutex> lock(stateMutex_);
  // Every non-null return must be matched by exactly one giveBack, or close waits forever.
  if (!client_ || (refuseWhileClosing && closing_)) return nullptr;
  ++borrowers_;
  return client_;
}

void PahoMQTTClient::giveBack() {
  std::lock_guard<std::mutex> lock(stateMutex_);
  // The last borrower to return wakes a close that is waiting on idle_.
  if (--borrowers_ == 0) idle_.notify_all();
}
