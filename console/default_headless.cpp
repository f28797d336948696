// The program runs on the scripted console, for the tests and the fuzzer.
#include "backend.h"

const console::Backend& console::default_backend() { return headless_backend; }
