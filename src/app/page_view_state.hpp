// What the web view's signal handlers share, one for the life of the process.
#pragma once

#include <chrono>

#include <webkit2/webkit2.h>

namespace parvolo {

struct Managed;

struct PageView {
  Managed* managed;
  WebKitWebView* view = nullptr;
  std::chrono::steady_clock::time_point started;
  bool first_load_logged = false;
  int reloads_after_crash = 0;
};

}  // namespace parvolo
