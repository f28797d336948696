/*
 * Reads a folder's three data files into a DataFiles and gives up at the first thing that does not
 * fit, with one line in `error`. read_data_files() first makes sure that the files exist, then
 * checks the number of questions, the number of answer lines and the size of the picture file, and
 * only then spreads the texts over the question numbers. text_lines() cuts both text files into
 * lines, so all counts follow the same reading rules. first_line() indexes without checks and
 * relies on the shape established here.
 */
#include "data_files.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "cp866.h"
#include "format.h"

namespace material {
namespace {

namespace fs = std::filesystem;

bool regular_file(const fs::path& path) {
    // stat() follows symbolic links, so a link to a regular file passes, while a folder or a
    // device is refused before anything reads from it.
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// A file that cannot be opened gives an empty string, so the required files are tested with
// regular_file() first.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string at_line(const fs::path& path, std::size_t line) { return path.string() + ":" + std::to_string(line) + ": "; }

bool fail(std::string& error, const std::string& what) {
    error = what;
    return false;
}

// Splits question.txt at its "E" lines into the entries of the 78 text questions.
bool read_texts(const fs::path& path, std::vector<std::vector<std::string>>& entries, std::string& error) {
    const std::vector<std::string> lines = text_lines(contents(path));
    std::vector<std::string> entry;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != "E") {
            entry.push_back(lines[i]);
            continue;
        }
        // Tested before the entry is stored, so the line named is the "E" that closes the 79th
        // question.
        if (entries.size() == static_cast<std::size_t>(format::kTextQuestions))
            return fail(error, at_line(path, i + 1) + "больше " + std::to_string(format::kTextQuestions) + " вопросов");
        entries.push_back(std::move(entry));
        // A moved-from vector has unspecified contents; clearing it makes the next question start
        // empty.
        entry.clear();
    }
    if (entries.size() < static_cast<std::size_t>(format::kTextQuestions))
        return fail(error, at_line(path, lines.size()) + "вопросов " + std::to_string(entries.size()) + ", нужно " +
                               std::to_string(format::kTextQuestions) + " (каждый кончается строкой E)");
    return true;
}

bool check_answers(const fs::path& path, std::string& error) {
    const std::size_t count = text_lines(contents(path)).size();
    // 80 questions of 5 answers make 400 lines; their contents are not looked at.
    const auto wanted = static_cast<std::size_t>(format::kQuestions * format::kAnswers);
    if (count != wanted)
        return fail(error, at_line(path, count) + "строк " + std::to_string(count) + ", нужно " + std::to_string(wanted));
    return true;
}

}  // namespace

std::optional<DataFiles> read_data_files(const std::string& folder, std::string& error) {
    const fs::path base = folder;
    for (const char* name : {format::kQuestionFile, format::kAnswerFile, format::kPictureFile})
        if (!regular_file(base / name)) {
            error = (base / name).string() + ": нет файла данных (нужны question.txt, answer.txt и q45_46.txt)";
            return std::nullopt;
        }
    std::vector<std::vector<std::string>> entries;
    if (!read_texts(base / format::kQuestionFile, entries, error) || !check_answers(base / format::kAnswerFile, error))
        return std::nullopt;
    DataFiles files;
    files.pictures = contents(base / format::kPictureFile);
    if (files.pictures.size() != format::kPictureFileBytes) {
        error = at_line(base / format::kPictureFile, 1) + "размер " + std::to_string(files.pictures.size()) +
                " байт, нужно " + std::to_string(format::kPictureFileBytes);
        return std::nullopt;
    }
    // Optional: without notes.txt the string is empty and the folder is still accepted.
    files.notes = contents(base / "notes.txt");
    files.texts.resize(format::kQuestions);
    // The iterator moves only on text questions, so question 47 takes the 45th entry. read_texts()
    // has ensured exactly 78 entries, which is what this loop uses up.
    auto entry = entries.begin();
    for (int n = 1; n <= format::kQuestions; ++n)
        if (!format::is_picture(n)) files.texts[static_cast<std::size_t>(n - 1)] = std::move(*entry++);
    return files;
}

std::vector<std::string> text_lines(std::string_view data) {
    std::string text(data.substr(0, data.find('\x1A')));
    std::erase(text, '\r');
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        // Without a last line feed `end` is npos and the length becomes huge; substr() cuts it to
        // the rest of the text.
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

std::string first_line(const DataFiles& files, int n) {
    std::string line;
    if (format::is_picture(n)) {
        // Question 46 starts after 48 rows of 148 bytes, at byte 7104. The step of 2 takes the
        // characters and skips their attributes.
        const std::size_t first = n == format::kFirstPicture ? 0 : format::kFirstPictureRows * format::kPictureRowBytes;
        for (std::size_t i = 0; i < format::kPictureRowBytes; i += 2) line += files.pictures[first + i];
    } else if (const auto& text = files.texts[static_cast<std::size_t>(n - 1)]; !text.empty()) {
        line = text.front();
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == '\0')) line.pop_back();
    return cp866::to_utf8(line);
}

}  // namespace material
