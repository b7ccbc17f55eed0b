/*
 * Version and website constants for the banner and online report.
 */
#pragma once

inline constexpr char kVersion[] = "1.5.0";
inline constexpr char kWebsite[] = "https://www.vantorix.net";
