// Handles kept out of the processes this one starts.
#include "core/platform/close_on_exec.hpp"

#include <windows.h>

namespace parvolo {

void set_close_on_exec(std::intptr_t handle) {
  ::SetHandleInformation(reinterpret_cast<HANDLE>(handle), HANDLE_FLAG_INHERIT, 0);
}

void close_on_exec_all() {}

}  // namespace parvolo
