// What the commands write, and how: never over a file they read, whole or not at
// all, and with every failure said with its cause.
#pragma once

#include <string>
#include <vector>

#include "request.h"

namespace commands {

// Why a system call failed (its errno), in the program's words.
std::string reason(int error_number);

// The files a command reads, which nothing it writes may replace. A file is known by
// what it is on disk (its device and inode; for one that is not there yet, its
// folder's and its name), not by how its path is spelt.
class InUse {
public:
    // The record at `path`, and the files beside it that belong to it.
    void add_record(const std::string& path);
    // The data files of the material in `folder`.
    void add_material(const std::string& folder);
    // Why `path` (kStandardOutput for standard output) may not be written, naming it
    // and the file in use it is; empty if it may.
    std::string clash(const std::string& path) const;

private:
    struct File {
        std::string path;
        const char* what;   // what it is, "файл записи попыток"
        std::string whose;  // the path that names it to the user: the record's for its companions
    };
    std::vector<File> files_;
};

// The path that stands for standard output.
inline constexpr const char* kStandardOutput = "-";

struct Output {
    std::string path;  // or kStandardOutput
    std::string contents;
};

// Writes each output, once none of them is found to be a file in use. A file is
// written to a temporary file in its folder and renamed over it only when complete
// and on disk, so that a failure leaves the file as it was. False after the command
// has said why.
bool write_outputs(const Request& request, const InUse& in_use, const std::vector<Output>& outputs);

// `text` on standard output; false after saying why under the name `who`.
bool print(const std::string& who, const std::string& text);

}  // namespace commands
