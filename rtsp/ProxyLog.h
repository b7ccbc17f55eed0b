#pragma once
// Diagnostics of the proxy classes: plain lines on standard error.
#include <iostream>
#include <string>

inline void proxyLog(std::string const& text) { std::cerr << text << std::flush; }
