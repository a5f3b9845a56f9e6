// Keeps the program's descriptors out of the processes it starts (the web
// engine's helpers, the system opener): an inherited listening socket would
// hold the port after the program ends, an inherited connection would never
// see its close.
#pragma once

namespace parvolo {

// Marks one descriptor close-on-exec; errors are ignored (a closed fd).
void set_close_on_exec(int fd);

// Marks every open descriptor above standard error close-on-exec.
void close_on_exec_all();

}  // namespace parvolo
