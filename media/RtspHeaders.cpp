/*
 * Keeps the fields as ordered name/value pairs in one vector. Every lookup is a linear scan
 * comparing names without regard to case, and names keep the spelling they were first stored with.
 * serialise writes the fields in stored order.
 */
#include "media/RtspHeaders.h"

#include <algorithm>

#include "media/TextUtil.h"

namespace media {

std::optional<std::string> RtspHeaders::get(std::string_view name) const {
  for (auto const& field : fields_)
    if (equalsIgnoreCase(field.first, name)) return field.second;
  return std::nullopt;
}

std::vector<std::string> RtspHeaders::getAll(std::string_view name) const {
  std::vector<std::string> values;
  for (auto const& field : fields_)
    if (equalsIgnoreCase(field.first, name)) values.push_back(field.second);
  return values;
}

void RtspHeaders::set(std::string_view name, std::string value) {
  // set keeps the first match in place and its stored name, replaces its value, and removes later
  // duplicates. For example, [CSeq:1, Session:a, cseq:2] after set("CSeq","3") becomes [CSeq:3,
  // Session:a].
  auto it = std::find_if(fields_.begin(), fields_.end(),
                         [&](Field const& f) { return equalsIgnoreCase(f.first, name); });
  if (it == fields_.end()) {
    fields_.emplace_back(std::string(name), std::move(value));
    return;
  }
  it->second = std::move(value);
  fields_.erase(std::remove_if(std::next(it), fields_.end(),
                               [&](Field const& f) { return equalsIgnoreCase(f.first, name); }),
                fields_.end());
}

void RtspHeaders::add(std::string_view name, std::string value) {
  // No duplicate check; get then still returns the earlier value.
  fields_.emplace_back(std::string(name), std::move(value));
}

void RtspHeaders::remove(std::string_view name) {
  fields_.erase(std::remove_if(fields_.begin(), fields_.end(),
                               [&](Field const& f) { return equalsIgnoreCase(f.first, name); }),
                fields_.end());
}

// No blank line ends the output; the caller adds it.
std::string RtspHeaders::serialise() const {
  std::string out;
  for (auto const& field : fields_) {
    out += field.first;
    out += ": ";
    out += field.second;
    out += "\r\n";
  }
  return out;
}

}  // namespace media
