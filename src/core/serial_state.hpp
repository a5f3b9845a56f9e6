// SerialState: the lock-guarded slot holding a second handle of the
// connector's open port, for the write and signal commands.
#pragma once

namespace parvolo {

struct SerialState {};

}  // namespace parvolo
