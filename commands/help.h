// The help the command line gives: the whole of it for "cstest --help", a command's
// own for "cstest COMMAND --help".
#pragma once

#include <string>

#include "commands.h"

namespace commands {

std::string help();
std::string help(const Command& command);

}  // namespace commands
