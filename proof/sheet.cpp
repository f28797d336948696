// The proof sheet made from the data files of a folder: the views chosen and the
// screens taken from the program's question page.
#include <algorithm>

#include "format.h"
#include "proof.h"

namespace proof {
namespace {

// A line of the file is read in pieces of 74 characters: one buffer line each.
int buffer_lines(const std::string& line) {
    // The division rounds down before the 1 is added, so an empty line still takes one buffer
    // line, 73 characters take one and 74 take two.
    return static_cast<int>(line.size()) / (format::kQuestionReadSize - 1) + 1;
}

// How many lines the question page keeps of text question n.
int text_lines(const material::DataFiles& files, int n) {
    int count = 0;
    for (const std::string& line : files.texts[static_cast<std::size_t>(n - 1)]) count += buffer_lines(line);
    return std::min(count, format::kMaxQuestionLines);
}

QuestionProof proof_of(const material::DataFiles& files, const std::string& folder, const std::string& key,
                       const std::string& shown, const Views& views, int n, const std::vector<std::vector<std::string>>& notes) {
    QuestionProof question;
    question.number = n;
    question.right = key[static_cast<std::size_t>(n - 1)];
    question.shown = shown[static_cast<std::size_t>(n - 1)];
    question.picture = format::is_picture(n);
    question.lines = question.picture ? format::picture_rows(n) : text_lines(files, n);
    question.notes = notes[static_cast<std::size_t>(n)];
    const std::vector<int> tops = view_tops(question.lines, question.picture);
    const std::vector<console::Cells> screens = views(folder, n, tops);
    const int on_screen = question.picture ? format::kWindowRows : format::kViewLines;
    for (std::size_t i = 0; i < screens.size() && i < tops.size(); ++i)
        question.views.push_back({tops[i] + 1, std::min(tops[i] + on_screen, std::max(question.lines, 1)), screens[i]});
    return question;
}

}  // namespace

std::vector<QuestionProof> proofs(const material::DataFiles& files, const std::string& folder, const std::string& key,
                                  const std::string& shown, const Views& views, const std::vector<int>& numbers) {
    const auto notes = notes_by_question(files.notes);
    std::vector<QuestionProof> questions;
    for (const int n : numbers) questions.push_back(proof_of(files, folder, key, shown, views, n, notes));
    return questions;
}

// The leading zero makes the names sort in question order: 07.txt before 10.txt.
std::string text_file_name(int n) { return (n < 10 ? "0" : "") + std::to_string(n) + ".txt"; }

}  // namespace proof
