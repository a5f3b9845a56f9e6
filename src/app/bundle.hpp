// The page bundle and the window icons compiled into the program (generated
// by embed_files.cmake).
#pragma once

#include <span>

#include "core/web/embedded_files.hpp"

namespace parvolo {

std::span<const EmbeddedFile> bundle_files();
// PNG files, smallest first.
std::span<const EmbeddedFile> bundle_icons();
// True when the real pages were not built and the placeholder page is embedded.
bool bundle_is_placeholder();

}  // namespace parvolo
