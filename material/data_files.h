// The three data files of a folder as the program reads them, checked for their shape
// before anything else (the proof sheet, the report) relies on them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace material {

struct DataFiles {
    // Each question's text lines, code page 866, questions 1 to 80 (the pictures' empty),
    // as the text-mode reading gives them: carriage returns dropped, the first Ctrl-Z
    // ending the text.
    std::vector<std::vector<std::string>> texts;
    std::string pictures;  // q45_46.txt's cells
    std::string notes;     // the generator's notes.txt, UTF-8; empty where there is none
};

// The data files of `folder`, or nothing, with `error` one line naming the file and
// line, if a file is missing, no regular file, or not of the data files' shape.
std::optional<DataFiles> read_data_files(const std::string& folder, std::string& error);

// The first line of question n, in UTF-8: of its text, or of its picture's top row.
std::string first_line(const DataFiles& files, int n);

// The lines of a data file's text as the program's text-mode reading delivers them:
// carriage returns dropped wherever they stand, the first Ctrl-Z ending the text, and
// no empty line after a final line feed.
std::vector<std::string> text_lines(std::string_view data);

}  // namespace material
