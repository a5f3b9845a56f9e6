// Windows sets no small limit on sockets or handles per process: the budget
// is then a guard against a flood, as a huge POSIX limit is.
#include "core/platform/descriptors.hpp"

namespace parvolo {

namespace {
constexpr std::uint64_t handle_guard = 16384;
}  // namespace

DescriptorLimit descriptor_limit() { return {handle_guard, handle_guard}; }

DescriptorLimit raise_descriptor_limit() { return descriptor_limit(); }

}  // namespace parvolo
