// The program runs on the user's terminal.
#include "backend.h"

const console::Backend& console::default_backend() { return terminal_backend; }
