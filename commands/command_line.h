// The command line in front of the test: the commands for the examiner and the
// authors, --help and --version, and the few options the test itself takes. None of
// them changes what the candidate sees.
#pragma once

#include <optional>
#include <string>

#include "proof.h"

struct TestOptions {
    bool record = true;
    std::string record_path;  // absolute, or a server's URI; the default database unless --record names one
    std::string candidate;    // the login name unless --candidate names one
    std::string material;     // the folder the data files are read from
    // The attempts the candidate may begin besides those granted; none for no limit.
    std::optional<int> attempts;
};

namespace commands {

// What the program lends its commands: the answer key and the fingerprint of the
// material it was built with, and its question page for the proof sheet's screens.
struct Lent {
    std::string key;          // the right letters of questions 1 to 80
    std::string fingerprint;  // of the material the program was built with
    proof::Views views;
};

}  // namespace commands

// Runs what the command line asks for other than the test (a command, --help,
// --version, or a mistake in it) and returns its exit status; or fills in `options`
// for the test and returns nothing.
std::optional<int> command_line(int argc, char** argv, TestOptions& options, const commands::Lent& lent);
