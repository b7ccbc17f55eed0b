#pragma once
// Placeholder until the login sessions land.
struct session {};
class CookieAuth {};
