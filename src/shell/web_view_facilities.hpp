#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

namespace kv {

// A permission the page may query as granted: only the screen wake lock a
// call holds, and only for our own origin.
bool grants_permission_query(std::string_view permission, std::string_view origin);

// What a voice call needs from the web view: timers that keep their rate
// while the window is minimised, and the screen wake lock.
void enable_call_facilities(WebKitSettings* settings);
void install_permission_answers(WebKitWebView* view);

// Neither the page nor the engine's own PDF viewer prints: printing to a file
// would write a decrypted document around the export and its rules.
void refuse_printing(WebKitWebView* view);

// Has the web process paint the page on the CPU, which costs it far less
// memory for the same picture. Called before any web process starts, while
// the host runs one thread only (see set_for_web_process).
void prefer_cpu_painting();

}  // namespace kv
