/*
 * Keeps channels, web users, RTSP credentials and MQTT settings in one SQLite file, through
 * db_plugin, db_command and db_reader. open must run first: it opens the file, creates the tables,
 * seeds the admin user, adds columns missing from older files and converts old RTSP credentials to
 * HA1. Each operation after that prepares one statement, binds its inputs and runs it; the
 * command's destructor finalizes the statement on every early return. Web user passwords go
 * through PasswordHash, while tbAuth values are handed to RtspHost as HA1.
 */
#include "store/DbHelper.h"

#include <sqlite3.h>
#include <strings.h>

#include <cstring>
#include <vector>

#include "media/CredentialStore.h"
#include "media/DigestAuth.h"
#include "rtsp/RtspHost.h"
#include "store/PasswordHash.h"
#include "store/db_command.h"
#include "store/db_reader.h"

namespace {

// Run at each open with their results ignored; IF NOT EXISTS makes them no-ops on an existing
// file. The trailing nullptr ends the list for db_plugin::open.
char const* const kCreateTables[] = {
    "CREATE TABLE IF NOT EXISTS [tbChannel]([id] INTEGER PRIMARY KEY AUTOINCREMENT,[name] VARCHAR2(100) NOT "
    "NULL,[rtsp_url] VARCHAR2(1024) NOT NULL,[rtmp_url] VARCHAR2(1024),[collector] INT DEFAULT 0);",
    "CREATE TABLE IF NOT EXISTS [tbAuth]([id] INTEGER PRIMARY KEY AUTOINCREMENT,[user] VARCHAR2(50) NOT "
    "NULL,[pwd] VARCHAR2(50) NOT NULL); ",
    "CREATE TABLE IF NOT EXISTS [tbUser]([user] VARCHAR2(50) PRIMARY KEY NOT NULL,[pwd] VARCHAR2(128) NOT "
    "NULL,[status] TINYINT NOT NULL DEFAULT 0);",
    "CREATE TABLE IF NOT EXISTS [tbMQTT]([clientid] VARCHAR2(50) PRIMARY KEY NOT NULL,\t\t [ip] VARCHAR2(50) "
    "NOT NULL, [port] INT NOT NULL,[username] VARCHAR2(20), [password] VARCHAR2(50));",
    nullptr};

// The digest is bound, never spliced into the statement text.
constexpr char kSeedAdmin[] = "insert into [tbUser]([user],[pwd],[status])values('admin',?,1)";

// Each fails when its column already exists; the results are ignored, so they only change tables
// made without these columns.
char const* const kUpgradeColumns[] = {"alter table [tbChannel] add column [rtmp_url] VARCHAR2(1024)",
                                       "alter table [tbChannel] add column [collector] INT DEFAULT 0",
                                       nullptr};

// user_version 1: tbAuth holds Digest HA1 values instead of plain passwords.
constexpr int kAuthHa1Version = 1;

// limit is the buffer size minus one. strncpy copies at most limit bytes and leaves a cut string
// unterminated, so the terminator goes at dest[limit]. For ip[51] the limit is 50, and a
// 60-character value keeps its first 50.
void copyCut(char* dest, char const* src, size_t limit) {
  std::strncpy(dest, src, limit);
  dest[limit] = '\0';
}

}  // namespace

DbHelper::DbHelper(std::string adminPasswordMd5)
    : adminPasswordMd5_(std::move(adminPasswordMd5)), db_(std::make_unique<db_plugin>()) {}

DbHelper::~DbHelper() = default;

int DbHelper::open(char const* path) {
  // A second open keeps the first connection and returns 1 without running setup again.
  if (db_->handle()) return 1;
  if (!db_->open(path, kCreateTables)) return 0;

  // Runs on every open. [user] is the primary key, so once an admin row exists the insert fails
  // and its result is ignored, leaving that row as it is. The stored value is PasswordHash of the
  // digest, so admin logs in with the digest text as the password.
  db_command seed(db_.get());
  if (seed.commandText(kSeedAdmin) && seed.bind(1, PasswordHash::hash(adminPasswordMd5_).c_str()))
    seed.excuteNonQuery();
  seed.close();
  for (auto step = kUpgradeColumns; *step; ++step) sqlite3_exec(db_->handle(), *step, nullptr, nullptr, nullptr);
  // Runs on every open; the user_version check makes the conversion happen once.
  convertAuthToHa1();
  return 1;
}

// Files written before RTSP credentials were kept as HA1 hold plain
// passwords in tbAuth; turn them into HA1 once.
void DbHelper::convertAuthToHa1() {
  // SQLite reports user_version 0 for a file that never set it, so older files read 0 and are
  // converted.
  db_command version(db_.get());
  if (!version.commandText("PRAGMA user_version")) return;
  auto reader = version.excuteReader();
  int current = reader->read() ? reader->getIntValue(0) : 0;
  // The reader points into the command's statement, so it is dropped before that statement is
  // finalized.
  reader.reset();
  version.close();
  if (current >= kAuthHa1Version) return;

  // All HA1 values are computed and the select is closed before any update, so no update runs
  // while the select still steps through the table.
  std::vector<std::pair<int, std::string>> rows;
  db_command select(db_.get());
  if (select.commandText("SELECT [id],[user],[pwd] FROM [tbAuth]")) {
    auto r = select.excuteReader();
    while (r->read()) {
      rows.emplace_back(r->getIntValue(0),
                        media::digestHa1(r->getStringValue(1), media::CredentialStore::kRealm,
                                                r->getStringValue(2)));
    }
  }
  select.close();
  // One transaction covers the updates and the version bump, so rows and user_version are written
  // together; e.g. user cam with password x becomes digestHa1("cam", kRealm, "x").
  sqlite3_exec(db_->handle(), "BEGIN", nullptr, nullptr, nullptr);
  for (auto const& [id, ha1] : rows) {
    db_command update(db_.get());
    if (update.commandText("update [tbAuth] set [pwd]=? where [id]=?") && update.bind(1, ha1.c_str()) &&
        update.bind(2, id))
      update.excuteNonQuery();
  }
  std::string setVersion = "PRAGMA user_version=" + std::to_string(kAuthHa1Version);
  sqlite3_exec(db_->handle(), setVersion.c_str(), nullptr, nullptr, nullptr);
  sqlite3_exec(db_->handle(), "COMMIT", nullptr, nullptr, nullptr);
}

// bind refuses null text, so every text argument must be non-null; a null rtmp_url makes this
// return 0 rather than store NULL.
int DbHelper::channelAdd(char const* name, char const* rtsp_url, char const* rtmp_url, int collector) {
  db_command cmd(db_.get());
  if (!cmd.commandText("INSERT INTO [tbChannel] ([name],[rtsp_url],[rtmp_url],[collector]) VALUES (?,?,?,?);"))
    return 0;
  if (!cmd.bind(1, name) || !cmd.bind(2, rtsp_url) || !cmd.bind(3, rtmp_url) || !cmd.bind(4, collector)) return 0;
  return cmd.excuteNonQuery();
}

int DbHelper::channelDel(char const* name) {
  db_command cmd(db_.get());
  if (!cmd.commandText("delete from [tbChannel] where [name]=?;") || !cmd.bind(1, name)) return 0;
  return cmd.excuteNonQuery();
}

// Rows arrive newest first (highest id), each passed to callback with context. NULL columns arrive
// as "", and the strings are valid only during the callback.
void DbHelper::channelSearch(ChannelCallback callback, void* context) {
  db_command cmd(db_.get());
  if (!cmd.commandText("SELECT [id],[name],[rtsp_url],[rtmp_url],[collector] FROM [tbChannel] order by [id] desc"))
    return;
  auto reader = cmd.excuteReader();
  while (reader->read())
    callback(reader->getStringValue(1), reader->getStringValue(2), reader->getStringValue(3), reader->getIntValue(4),
             context);
}

// INSERT OR REPLACE on the [user] key: saving an existing user replaces its password and keeps one
// row. Any capitalisation of admin, e.g. "Admin", gets status 1, which removeUser will not delete.
int DbHelper::saveUser(char const* user, char const* pwd) {
  if (!user || !pwd) return 0;
  std::string stored = PasswordHash::hash(pwd);
  // hash returns "" when the random salt or the derivation fails, and then nothing is stored.
  if (stored.empty()) return 0;
  db_command cmd(db_.get());
  if (!cmd.commandText("INSERT OR REPLACE INTO [tbUser] ([user],[pwd],[status]) VALUES (?,?,?);")) return 0;
  int status = strcasecmp(user, "admin") == 0 ? 1 : 0;
  if (!cmd.bind(1, user) || !cmd.bind(2, stored.c_str()) || !cmd.bind(3, status)) return 0;
  return cmd.excuteNonQuery();
}

int DbHelper::removeUser(char const* user) {
  db_command cmd(db_.get());
  // Rows with status 1 stay. Returns 1 even when nothing matched, since the statement still runs
  // to its end.
  if (!cmd.commandText("delete from [tbUser] where [user]=? and [status]<>1;") || !cmd.bind(1, user)) return 0;
  return cmd.excuteNonQuery();
}

// Returns 1 when pwd matches the stored value. The select is scoped so that its statement is
// finalized before upgradeUserPassword writes the same row.
int DbHelper::login(char const* user, char const* pwd) {
  if (!user || !pwd) return 0;
  std::string stored;
  {
    db_command cmd(db_.get());
    if (!cmd.commandText("SELECT [pwd] from [tbUser] where [user]=?") || !cmd.bind(1, user)) return 0;
    auto reader = cmd.excuteReader();
    if (!reader->read()) return 0;
    stored = reader->getStringValue(0);
  }
  if (!PasswordHash::verify(pwd, stored)) return 0;
  // A row that matched as bare text is rewritten in hashed form right away, using the password
  // just proven correct.
  if (!PasswordHash::isHashed(stored)) upgradeUserPassword(user, pwd);
  return 1;
}

// A row written before hashing keeps its text until its first login.
void DbHelper::upgradeUserPassword(char const* user, char const* pwd) {
  std::string hashed = PasswordHash::hash(pwd);
  if (hashed.empty()) return;
  db_command cmd(db_.get());
  if (cmd.commandText("update [tbUser] set [pwd]=? where [user]=?") && cmd.bind(1, hashed.c_str()) &&
      cmd.bind(2, user))
    cmd.excuteNonQuery();
}

// Stores pwd as given; authLoad hands it to RtspHost::setAuth, which takes it as the HA1 value, so
// callers pass HA1 here.
int DbHelper::addAuth(char const* user, char const* pwd) {
  db_command cmd(db_.get());
  if (!cmd.commandText("INSERT INTO [tbAuth] ([user],[pwd]) VALUES (?,?);")) return 0;
  if (!cmd.bind(1, user) || !cmd.bind(2, pwd)) return 0;
  return cmd.excuteNonQuery();
}

int DbHelper::removeAuth(char const* user) {
  db_command cmd(db_.get());
  if (!cmd.commandText("delete from [tbAuth] where [user]=?;") || !cmd.bind(1, user)) return 0;
  return cmd.excuteNonQuery();
}

// Loads every stored credential into the host's store; a null host does nothing.
void DbHelper::authLoad(RtspHost* host) {
  db_command cmd(db_.get());
  if (!host || !cmd.commandText("SELECT [user],[pwd] FROM [tbAuth]")) return;
  auto reader = cmd.excuteReader();
  while (reader->read()) host->setAuth(reader->getStringValue(0), reader->getStringValue(1));
}

// Replaces the settings: all rows are deleted first, and an empty clientid stops there. That
// clears the settings, after which getMQTT returns 0.
int DbHelper::saveMQTT(MQTT_INFO* info) {
  {
    db_command del(db_.get());
    if (del.commandText("delete from [tbMQTT];")) del.excuteNonQuery();
  }
  if (info->clientid[0] == '\0') return 1;
  db_command cmd(db_.get());
  if (!cmd.commandText(
          "insert into [tbMQTT]([clientid],[ip],[port],[username],[password])values(?,?,?,?,?);"))
    return 0;
  if (!cmd.bind(1, info->clientid) || !cmd.bind(2, info->ip) || !cmd.bind(3, info->port) ||
      !cmd.bind(4, info->username) || !cmd.bind(5, info->password))
    return 0;
  return cmd.excuteNonQuery();
}

// Fills info from the first row only; when no row exists it returns 0 and leaves info untouched.
// Long values are cut to fit each field.
int DbHelper::getMQTT(MQTT_INFO* info) {
  db_command cmd(db_.get());
  if (!cmd.commandText("SELECT [clientid],[ip],[port],[username],[password] FROM [tbMQTT] limit 0,1")) return 0;
  auto reader = cmd.excuteReader();
  if (!reader->read()) return 0;
  copyCut(info->clientid, reader->getStringValue(0), sizeof info->clientid - 1);
  copyCut(info->ip, reader->getStringValue(1), sizeof info->ip - 1);
  info->port = reader->getIntValue(2);
  copyCut(info->username, reader->getStringValue(3), sizeof info->username - 1);
  copyCut(info->password, reader->getStringValue(4), sizeof info->password - 1);
  return 1;
}
