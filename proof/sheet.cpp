// The proof sheet made from the data files of a folder: the views chosen, the screens
// taken from the program's question page, and the page and text files written.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "data_files.h"
#include "format.h"
#include "proof.h"
#include "text.h"

namespace proof {
namespace {

namespace fs = std::filesystem;

// Exit status for wrong options; a bad question list, unreadable data files or a failed write give
// 1.
constexpr int kUsageError = 2;

// A line of the file is read in pieces of 74 characters: one buffer line each.
int buffer_lines(const std::string& line) {
    // The division rounds down before the 1 is added, so an empty line still takes one buffer
    // line, 73 characters take one and 74 take two.
    return static_cast<int>(line.size()) / (format::kQuestionReadSize - 1) + 1;
}

// An empty html or text means that form was not asked for. The material folder is filled in before
// the options are read, so it holds the default unless --material replaces it.
struct Options {
    std::string html, text, material;
    std::vector<int> questions;
};

// Returns the status so that read_options can report and leave in one statement.
int usage_error(const std::string& what) {
    std::fprintf(stderr, "cstest proof: %s; список параметров: cstest --help\n", text::printable(what).c_str());
    return kUsageError;
}

// How many lines the question page keeps of each text question (0 for the pictures).
std::vector<int> text_lines(const material::DataFiles& files) {
    // Indexed by question number with entry 0 unused, whereas files.texts counts from 0.
    std::vector<int> lines(format::kQuestions + 1, 0);
    for (int n = 1; n <= format::kQuestions; ++n) {
        int count = 0;
        for (const std::string& line : files.texts[static_cast<std::size_t>(n - 1)]) count += buffer_lines(line);
        // The cap keeps view_tops from asking for lines beyond those the page keeps.
        lines[static_cast<std::size_t>(n)] = std::min(count, format::kMaxQuestionLines);
    }
    return lines;
}

// The options, or an exit status.
std::optional<int> read_options(const std::vector<std::string>& args, Options& options) {
    std::string list;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        // Points at the field the option fills, or is null if the word is not one of these
        // options. A repeated option overwrites its earlier value.
        std::string* value = word == "--html" ? &options.html : word == "--text" ? &options.text
                             : word == "--material"                           ? &options.material
                                                                                : nullptr;
        if (value != nullptr) {
            // The end of the list is tested first, so args[i + 1] is not read past it. The next
            // word is taken whatever it starts with, which lets "--html -" through to standard
            // output.
            if (i + 1 == args.size() || args[i + 1].empty()) return usage_error("после " + word + " нужен путь");
            *value = args[++i];
        } else if (!word.empty() && word[0] == '-') {
            return usage_error("неизвестный параметр " + word);
        } else if (!list.empty()) {
            return usage_error("список вопросов дан дважды: " + list + " и " + word);
        } else {
            list = word;
        }
    }
    if (options.html.empty() && options.text.empty()) return usage_error("нужен --html ФАЙЛ или --text ПАПКА");
    std::string error;
    // With no list given, all questions are taken.
    const auto numbers = parse_questions(list.empty() ? "1-" + std::to_string(format::kQuestions) : list, error);
    if (!numbers) {
        std::fprintf(stderr, "cstest proof: %s\n", text::printable(error).c_str());
        return 1;
    }
    options.questions = *numbers;
    return std::nullopt;
}

// Joins what is known of question n: its letter, its size, its notes and its screens. lines counts
// for text questions only; a picture's rows come from format.
QuestionProof proof_of(const Options& options, const Pages& pages, int n, int lines,
                       const std::vector<std::vector<std::string>>& notes) {
    QuestionProof question;
    question.number = n;
    // The key counts from 0, and must hold a letter for n.
    question.right = pages.key[static_cast<std::size_t>(n - 1)];
    question.picture = format::is_picture(n);
    question.lines = question.picture ? format::picture_rows(n) : lines;
    question.notes = notes[static_cast<std::size_t>(n)];
    const std::vector<int> tops = view_tops(question.lines, question.picture);
    const std::vector<console::Cells> screens = pages.views(options.material, n, tops);
    const int shown = question.picture ? format::kWindowRows : format::kViewLines;
    // Screens pair with tops by position, and the shorter list sets the number of views. For a
    // text of 40 lines, tops 0, 19 and 21 become views 1-19, 20-38 and 22-40; an empty text is
    // shown as 1-1.
    for (std::size_t i = 0; i < screens.size() && i < tops.size(); ++i)
        question.views.push_back({tops[i] + 1, std::min(tops[i] + shown, std::max(question.lines, 1)), screens[i]});
    return question;
}

// "-" is standard output.
bool write_file(const fs::path& path, const std::string& text) {
    if (path == "-") return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    // Binary mode keeps line ends as they are in the text on every platform.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing first brings out errors still held back by buffering; a file that could not be
    // opened fails here as well.
    if (out.flush()) return true;
    std::fprintf(stderr, "cstest proof: %s: нельзя записать\n", text::printable(path.string()).c_str());
    return false;
}

// The leading zero makes the names sort in question order: 07.txt before 10.txt.
std::string text_file_name(int n) { return (n < 10 ? "0" : "") + std::to_string(n) + ".txt"; }

}  // namespace

int run(const std::vector<std::string>& args, const Pages& pages, const std::string& folder) {
    Options options;
    // Must come before read_options, which would otherwise have its --material overwritten.
    options.material = folder;
    if (const auto status = read_options(args, options)) return *status;
    std::string error;
    const auto files = material::read_data_files(options.material, error);
    if (!files) {
        std::fprintf(stderr, "cstest proof: %s\n", text::printable(error).c_str());
        return 1;
    }
    const std::vector<int> lines = text_lines(*files);
    // The right letters are the program's own: files built apart from it may not fit them.
    if (pages.fingerprint_of(options.material) != pages.fingerprint)
        std::fprintf(stderr, "cstest proof: вопросы в %s собраны не вместе с программой: правильные ответы "
                             "на листе взяты из её ключа и могут им не соответствовать\n",
                     text::printable(options.material).c_str());
    const auto notes = notes_by_question(files->notes);
    // All screens are taken before anything is written, and both forms are made from the same
    // proofs.
    std::vector<QuestionProof> questions;
    for (const int n : options.questions)
        questions.push_back(proof_of(options, pages, n, lines[static_cast<std::size_t>(n)], notes));
    bool written = true;
    if (!options.text.empty()) {
        std::error_code failed;
        // The error code keeps this call from throwing; if the folder cannot be made, the writes
        // below fail and report it.
        fs::create_directories(options.text, failed);
        // write_file stands before the &&, so one failure does not stop the remaining files, yet
        // still makes the exit status 1.
        for (const QuestionProof& question : questions)
            written = write_file(fs::path(options.text) / text_file_name(question.number), text_form(question)) && written;
    }
    if (!options.html.empty()) written = write_file(options.html, html_page(questions, "Вопросы теста: как их видит кандидат")) && written;
    return written ? 0 : 1;
}

}  // namespace proof
