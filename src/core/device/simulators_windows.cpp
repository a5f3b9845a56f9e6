// Simulators on Windows: tbox-sim lives on a pseudo-terminal, so none runs
// here and no announcement folder is trusted.
#include "core/device/simulators.hpp"

namespace parvolo {

namespace fs = std::filesystem;

fs::path user_simulators_dir() { return {}; }

bool folder_ours_alone(const fs::path&) { return false; }

bool small_file_ours(const fs::path&, std::size_t) { return false; }

bool simulator_alive(long) { return false; }

}  // namespace parvolo
