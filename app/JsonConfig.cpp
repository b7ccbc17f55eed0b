/*
 * Reads and writes vtx.conf in the working directory with JsonCpp. Read rejects the whole file
 * unless it is an object with well-typed ports and debug flag, and only then fills HOST_INFO.
 * ReadSettings treats each optional member on its own: an invalid one is ignored with a note and
 * the rest are still read. Each call opens and closes the file itself.
 */
#include "app/JsonConfig.h"

#include <cstdio>
#include <fstream>

#include "store/PasswordHash.h"

namespace {

constexpr char kFileName[] = "vtx.conf";

// A port member must be absent (reads as 0) or an integer in 0..65535.
bool validPort(Json::Value const& root, char const* key) {
  // A missing key reads as a null value, which is accepted here.
  Json::Value const& v = root[key];
  if (v.isNull()) return true;
  // A non-integer port fails silently; only an out-of-range integer prints the message below.
  if (!v.isInt()) return false;
  int port = v.asInt();
  if (port < 0 || port > 65535) {
    std::printf("vtx.conf: \"%s\" is not a port number (0 to 65535); using the built-in defaults\n", key);
    std::fflush(stdout);
    return false;
  }
  return true;
}

bool validConfig(Json::Value const& root) {
  if (!root.isObject()) return false;
  Json::Value const& debug = root["win_debug"];
  // win_debug may be a boolean or an integer; asBool then turns a nonzero integer into true.
  if (!debug.isNull() && !debug.isBool() && !debug.isIntegral()) return false;
  return validPort(root, "http") && validPort(root, "rtsp");
}

void note(char const* line) {
  std::printf("vtx.conf: %s\n", line);
  std::fflush(stdout);
}

}  // namespace

int JsonConfig::Exists() {
  std::FILE* f = std::fopen(kFileName, "r");
  if (!f) return -1;
  std::fclose(f);
  return 0;
}

int JsonConfig::CreateDefault() {
  Json::Value root(Json::objectValue);
  root["rtsp"] = 554;
  root["http"] = 10000;
  root["win_debug"] = true;
  return Write(root);
}

int JsonConfig::Write(Json::Value value) {
  // Truncates, so the whole file is replaced.
  std::ofstream out(kFileName, std::ios::binary | std::ios::trunc);
  if (!out.is_open()) return -1;
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "    ";
  std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
  writer->write(value, &out);
  // Returns 0 once the file opened; the writer's result is not looked at.
  return 0;
}

bool JsonConfig::parse(Json::Value& root) {
  std::ifstream in(kFileName, std::ios::binary);
  if (!in.is_open()) return false;
  Json::CharReaderBuilder builder;
  std::string errors;
  // Parse errors are gathered but never printed.
  return Json::parseFromStream(builder, in, &root, &errors);
}

int JsonConfig::Read(HOST_INFO* info) {
  Json::Value root;
  if (!parse(root) || !validConfig(root)) return -1;
  // A null port reads as 0 through asInt.
  info->rtsp = root["rtsp"].asInt();
  info->http = root["http"].asInt();
  info->win_debug = root["win_debug"].asBool();
  return 0;
}

void JsonConfig::ReadSettings(Settings* settings) {
  Json::Value root;
  if (!parse(root) || !root.isObject()) return;

  Json::Value const& digest = root["admin_password_md5"];
  if (!digest.isNull()) {
    if (digest.isString() && PasswordHash::isMd5Hex(digest.asString()))
      settings->adminPasswordMd5 = digest.asString();
    else
      note("\"admin_password_md5\" ignored: it must be 32 lowercase hexadecimal digits");
  }

  Json::Value const& report = root["report_host"];
  if (!report.isNull()) {
    // Only the length is checked: up to 127 characters are accepted.
    if (report.isString() && report.asString().size() < 128)
      settings->reportHost = report.asString();
    else
      note("\"report_host\" ignored: it must be a host name or host:port");
  }

  Json::Value const& allow = root["notify_allow"];
  if (!allow.isNull()) {
    if (!allow.isArray()) {
      note("\"notify_allow\" ignored: it must be an array of addresses or CIDR blocks");
      // Returning early skips nothing, since notify_allow is the last member read.
      return;
    }
    for (auto const& entry : allow) {
      if (entry.isString())
        settings->notifyAllow.push_back(entry.asString());
      else
        note("\"notify_allow\": an entry that is not a string is ignored");
    }
  }
}
