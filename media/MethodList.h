#pragma once
// The Public header: the methods a server accepts, comma-separated.
#include <string>
#include <string_view>
#include <vector>

namespace media {

std::vector<std::string> parseMethodList(std::string_view value);
bool methodListContains(std::string_view value, std::string_view method);
std::string serialiseMethodList(std::vector<std::string> const& methods);

}  // namespace media
