// The one option table: how each option is written, what value it takes, and what the
// command line is told when one is missing or wrong.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands.h"

namespace commands {

// Reads `words` (what follows the command's name, or the whole command line for the
// test) for `command` and the options it takes. Both "--record FILE" and
// "--record=FILE" are understood. A mistake is said on standard error, naming the
// option, and gives none: an unknown option, an option without its value or with
// another option for it, one given twice, two that are not given together, a word
// where none or only one is taken.
std::optional<Request> read_request(const Command& command, const std::vector<std::string>& words, const Lent& lent);

}  // namespace commands
