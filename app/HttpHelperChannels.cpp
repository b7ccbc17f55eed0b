// Channels: save, delete, search in the store, monitor of what is served.
#include <string>

#include "app/ApiRequest.h"
#include "app/HttpHelper.h"
#include "app/ListReply.h"
#include "app/SearchQuery.h"
#include "rtmp/RtmpHost.h"
#include "rtsp/RtspHost.h"
#include "store/DbHelper.h"
#include "store/db_reader.h"
#include "web/HttpReply.h"
#include "web/HttpRequest.h"
#include "web/HttpVars.h"

namespace {

// Buffer sizes: the longest value plus the terminator.
constexpr std::size_t kUrlSize = 1024;
// Channel names of up to 99 bytes.
constexpr std::size_t kNameSize = 100;
constexpr std::size_t kNameListSize = 2047;
// At most 99999999, so the cast to int below cannot overflow.
constexpr std::size_t kCollectorDigits = 8;
constexpr std::size_t kPagingDigits = 9;

// More channels than this and no save is accepted, not even a replacement.
constexpr unsigned kChannelLimit = 1000;

// An absent or zero limit gives a window that lists every row.
api::PageWindow requestedPage(HttpRequest const& req) {
  return api::pageWindow(api::readDecimal(req.query, "page", kPagingDigits),
                         api::readDecimal(req.query, "limit", kPagingDigits));
}

// The outcome of reading the optional "rtmp_url".
enum class RtmpTarget { None, Valid, Invalid };

RtmpTarget readRtmpTarget(HttpRequest const& req, char (&url)[kUrlSize]) {
  // This first read only detects an over-long value; readVar below reads the value again for real.
  int length = getHttpVar(req.body, "rtmp_url", url, sizeof url);
  // A value too long to hold whole is refused rather than cut.
  if (length == HTTP_VAR_TOO_LONG) return RtmpTarget::Invalid;
  // readVar empties url when it fails, so an absent rtmp_url reaches the store as an empty string.
  if (!api::readVar(req.body, "rtmp_url", url, sizeof url)) return RtmpTarget::None;
  return api::hasScheme(url, "rtmp://") ? RtmpTarget::Valid : RtmpTarget::Invalid;
}

}  // namespace

void HttpHelper::handle_add_save(HttpConnection* c, HttpRequest const& req) {
  if (!requireSession(c, req)) return;
  char rtspUrl[kUrlSize], rtmpUrl[kUrlSize], name[kNameSize];
  // The checks run in a fixed order: rtsp_url present, rtmp_url well formed, name present, then
  // the rtsp scheme.
  if (!api::readVar(req.body, "rtsp_url", rtspUrl, sizeof rtspUrl))
    return resMsg(c, kReply400, messageBody("rtsp url not allow empty").c_str());
  if (readRtmpTarget(req, rtmpUrl) == RtmpTarget::Invalid)
    return resMsg(c, kReply400, messageBody("rtmp url format error").c_str());
  if (!api::readVar(req.body, "rtsp_name", name, sizeof name))
    return resMsg(c, kReply400, messageBody("rtsp name not allow empty").c_str());
  if (!api::hasScheme(rtspUrl, "rtsp://"))
    return resMsg(c, kReply400, messageBody("rtsp url format error").c_str());
  long collector = api::readDecimal(req.body, "collector", kCollectorDigits);
  // A negative collector is stored as 0.
  if (collector < 0) collector = 0;

  // count() is compared with `>`, so at 1000 channels a save still passes and refusal starts at
  // 1001.
  if (rtsp_->count() > kChannelLimit) return resMsg(c, kReply503, messageBody("service overload").c_str());

  // Deleting by name first makes a save under an existing name replace its stored row.
  db_->channelDel(name);
  db_->channelAdd(name, rtspUrl, rtmpUrl, static_cast<int>(collector));
  rtsp_->add(name, rtspUrl, static_cast<int>(collector));
  rtmp_->add(name, rtspUrl, rtmpUrl);
  resMsg(c, kReply200, messageBody("ok").c_str());
}

void HttpHelper::handle_delete(HttpConnection* c, HttpRequest const& req) {
  if (!requireSession(c, req)) return;
  char names[kNameListSize];
  if (!api::readVar(req.body, "rtsp_name", names, sizeof names))
    return resMsg(c, kReply400, messageBody("rtsp name not allow empty").c_str());
  // Each name is removed from the store and from both hosts; the reply is "ok" even if none
  // existed.
  for (auto const& name : api::splitNames(names)) {
    db_->channelDel(name.c_str());
    rtsp_->remove(name.c_str());
    rtmp_->remove(name.c_str());
  }
  resMsg(c, kReply200, messageBody("ok").c_str());
}

void HttpHelper::handle_search(HttpConnection* c, HttpRequest const& req) {
  if (!requireSession(c, req)) return;
  SearchQuery query(db_->plugin(), "[tbChannel]");
  char name[kNameSize], url[kUrlSize];
  // Both filters come from the query string and match as substrings through whereContains.
  if (api::readVar(req.query, "rtsp_name", name, sizeof name)) query.whereContains("[name]", name);
  if (api::readVar(req.query, "rtsp_url", url, sizeof url)) query.whereContains("[rtsp_url]", url);

  ListReply reply;
  // Column 0, the id, only fixes the order; the row objects use columns 1 to 4.
  query.list("[id],[name],[rtsp_url],[rtmp_url],[collector]", "[id] desc", requestedPage(req), [&](db_reader& row) {
    reply.beginRow().raw("{\"rtsp_url\":\"").text(row.getStringValue(2));
    reply.raw("\", \"rtsp_name\" : \"").text(row.getStringValue(1));
    reply.raw("\", \"rtmp_url\" : \"").text(row.getStringValue(3));
    // The collector is sent as a quoted string.
    reply.raw("\", \"collector\" : \"").number(row.getIntValue(4)).raw("\"}");
  });
  resMsg(c, kReply200, reply.body(query.count()).c_str());
}

void HttpHelper::handle_monitor(HttpConnection* c, HttpRequest const& req) {
  if (!requireSession(c, req)) return;
  char filter[kNameSize];
  bool filtered = api::readVar(req.query, "rtsp_name", filter, sizeof filter);
  api::PageWindow page = requestedPage(req);

  // Lists what the RTSP host serves now, not what the store holds.
  auto channels = rtsp_->channels();
  ListReply reply;
  std::size_t passed = 0;
  for (auto const& channel : channels) {
    // A case-sensitive substring match on the channel name.
    if (filtered && channel.name.find(filter) == std::string::npos) continue;
    // passed counts only the channels that matched, so paging applies after the filter.
    if (page.contains(passed++)) {
      reply.beginRow().raw("{\"rtsp_url\":\"").text(channel.url);
      reply.raw("\", \"rtsp_name\" : \"").text(channel.name);
      // The client count is looked up by channel name, one call per row shown.
      reply.raw("\",\"client_count\" : \"").number(rtsp_->clients(channel.name.c_str())).raw("\"}");
    }
  }
  // The count is every live channel, including ones the filter skipped.
  resMsg(c, kReply200, reply.body(static_cast<long>(channels.size())).c_str());
}
