// ServeState: the static HTTP server's recorded port.
#pragma once

namespace parvolo {

struct ServeState {};

}  // namespace parvolo
