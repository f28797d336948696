// Where the data files are read from, for the test and the commands that read them,
// and the paths the test keeps.
#pragma once

#include <optional>
#include <string>

namespace commands {

// `path` made absolute and tidied, as the test keeps the paths of its files; as given
// if the current folder cannot be found.
std::string absolute(const std::string& path);

// The folder named, made absolute; else the current folder when it has any of the
// data files; else the material installed with the program.
std::string material_folder(const std::optional<std::string>& named);

// Why a folder named on the command line cannot be read (naming it), or nothing if it
// can.
std::optional<std::string> unreadable_folder(const std::string& folder);

}  // namespace commands
