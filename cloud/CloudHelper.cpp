// Placeholder until the cloud link lands.
#include "cloud/CloudHelper.h"

struct CloudHelper::Impl {};
CloudHelper::CloudHelper() : impl_(std::make_unique<Impl>()) {}
CloudHelper::~CloudHelper() = default;
int CloudHelper::startCloud(MQTT_INFO*) { return -1; }
void CloudHelper::stopCloud() {}
void CloudHelper::setRtmpHost(RtmpHost*) {}
