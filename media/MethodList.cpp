/*
 * Handles the comma-separated method list of the Public header: splitting it into names, testing
 * membership ignoring case, and joining names back with ", ".
 */
#include "media/MethodList.h"

#include "media/TextUtil.h"

namespace media {

std::vector<std::string> parseMethodList(std::string_view value) {
  std::vector<std::string> methods;
  for (auto part : split(value, ','))
    if (!part.empty()) methods.emplace_back(part);
  return methods;
}

bool methodListContains(std::string_view value, std::string_view method) {
  for (auto part : split(value, ','))
    if (equalsIgnoreCase(part, method)) return true;
  return false;
}

std::string serialiseMethodList(std::vector<std::string> const& methods) {
  std::string out;
  for (auto const& method : methods) {
    // The separator goes before every name but the first, so {"A","B"} gives "A, B".
    if (!out.empty()) out += ", ";
    out += method;
  }
  return out;
}

}  // namespace media
