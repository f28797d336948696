// Which material an attempt was made with: a SHA-256 over the three data files and
// the answer key, so that attempts of different questions are never mixed.
#pragma once

#include <optional>
#include <string>

namespace material {

// The fingerprint, in hexadecimal, of the data files in `folder` with the 80 letters
// of `key`; nothing if a file cannot be read as a regular file.
std::optional<std::string> fingerprint(const std::string& folder, const std::string& key);

// The fingerprint of the material the program was built with.
const char* built_fingerprint();

}  // namespace material
