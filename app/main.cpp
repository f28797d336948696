/*
 * Hands the command line to the test and returns its status.
 */
#include "test.h"

int main(int argc, char** argv) { return test::run_test(argc, argv); }
