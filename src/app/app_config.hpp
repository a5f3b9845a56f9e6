// What the desktop program is, compiled in: identity and its one window.
#pragma once

#include <string_view>

#include "core/bus/origin_policy.hpp"

namespace parvolo::app_config {

inline constexpr std::string_view product_name = "Parvolo";
// Names the per-user data and cache folders of the web view and the desktop entry.
inline constexpr const char* identifier = "com.parvolo.app";

inline constexpr const char* window_label = "main";
inline constexpr const char* window_title = "Corvath FDS Tbox to Equipe bridge";
inline constexpr int window_width = 475;
inline constexpr int window_height = 800;
inline constexpr int window_min_height = 650;

// The embedded pages are served under parvolo://localhost/; the bus knows
// that origin as the window's own.
inline constexpr const char* page_scheme = parvolo::desktop_page_scheme;
inline constexpr const char* start_page = "parvolo://localhost/index.html";

// The page's script message handler: window.webkit.messageHandlers.parvolo.
inline constexpr const char* message_handler = "parvolo";

}  // namespace parvolo::app_config
