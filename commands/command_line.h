// The command line in front of the test: the commands for the examiner and the
// authors, --help and --version, and the few options the test itself takes. None of
// them changes what the candidate sees.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "format.h"
#include "proof.h"

struct TestOptions {
    bool record = true;
    std::string record_path;  // absolute, or a server's URI; the default database unless --record names one
    std::string candidate;    // the login name unless --candidate names one
    std::string material;     // the folder the data files are read from
    // The attempts the candidate may begin besides those granted; none for no limit.
    std::optional<int> attempts;
    // A new attempt shows each question's answers in an order of its own.
    bool shuffle = false;
};

namespace commands {

// What the program lends its commands: the answer key and the fingerprint of the
// material it was built with, and its question page for the proof sheet's screens.
struct Lent {
    std::string key;          // the right letters of questions 1 to 80
    std::string fingerprint;  // of the material the program was built with
    // The question page's screens (see proof::Views), its answers in the order of an
    // attempt with `answer_order` (none: the material's).
    std::function<std::vector<console::Cells>(const std::string& folder, int n, const std::vector<int>& tops,
                                              const std::optional<std::uint64_t>& answer_order)>
        views;
    // order[row] is the answer (0 for A) that such an attempt shows on that row.
    std::function<std::array<int, format::kAnswers>(const std::optional<std::uint64_t>& answer_order, int n)> order;
};

}  // namespace commands

// Runs what the command line asks for other than the test (a command, --help,
// --version, or a mistake in it) and returns its exit status; or fills in `options`
// for the test and returns nothing.
std::optional<int> command_line(int argc, char** argv, TestOptions& options, const commands::Lent& lent);
