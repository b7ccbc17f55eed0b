#pragma once
#include <string>

// How requests outside the API routes are answered from the file tree.
struct StaticOptions {
  std::string document_root = "./www";  // relative to the working directory
  // Only "no" is supported: a directory without an index file is refused.
  std::string enable_directory_listing = "no";
  // Tried in this order for a directory.
  std::string index_files = "index.html,index.htm";
};
