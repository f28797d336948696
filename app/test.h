// The test program's entry, apart from main so that the fuzz target can run the whole
// test many times in one process.
#pragma once

namespace test {

// The command line, then the test: the program's exit status.
int run_test(int argc, char** argv);

}  // namespace test
