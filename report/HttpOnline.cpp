// Placeholder until the online report lands.
#include "report/HttpOnline.h"

struct HttpOnline::Impl {};
HttpOnline::HttpOnline() : impl_(std::make_unique<Impl>()) {}
HttpOnline::~HttpOnline() = default;
void HttpOnline::start(char const*, int) {}
void HttpOnline::stop() {}
