// The command line in front of the test: the subcommands for the examiner and the
// authors, --help and --version, and the few options the test itself takes. None of
// them changes what the candidate sees.
#pragma once

#include <optional>
#include <string>

#include "proof.h"

struct TestOptions {
    bool record = true;
    std::string record_path;  // absolute; the default database unless --record names one
    std::string candidate;    // the login name unless --candidate names one
    std::string material;     // the folder the data files are read from
};

// Runs what the command line asks for other than the test (a subcommand, --help,
// --version, or a mistake in it) and returns its exit status; or fills in `options`
// for the test and returns nothing. The proof sheet is made with the test's `pages`.
std::optional<int> command_line(int argc, char** argv, TestOptions& options, const proof::Pages& pages);
