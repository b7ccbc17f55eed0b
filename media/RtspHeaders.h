#pragma once
// An RTSP header block: names compared ignoring case, order kept as sent.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace media {

class RtspHeaders {
 public:
  using Field = std::pair<std::string, std::string>;

  // The first value of that name, if any.
  std::optional<std::string> get(std::string_view name) const;
  // Every value of that name, in order (WWW-Authenticate may repeat).
  std::vector<std::string> getAll(std::string_view name) const;
  bool has(std::string_view name) const { return get(name).has_value(); }
  // Replaces every field of that name by one field (appended when new).
  void set(std::string_view name, std::string value);
  // Appends a field, keeping earlier ones of the same name.
  void add(std::string_view name, std::string value);
  void remove(std::string_view name);

  std::vector<Field> const& fields() const { return fields_; }
  std::size_t size() const { return fields_.size(); }
  void clear() { fields_.clear(); }

  // "Name: value\r\n" per field.
  std::string serialise() const;

 private:
  std::vector<Field> fields_;
};

}  // namespace media
