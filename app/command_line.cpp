/*
 * Sorts the program's words into three paths: help or version text, an examiner's or author's
 * subcommand, or the options of the test itself. command_line looks at the first word and hands
 * the rest, through one shared Arguments cursor, to the reader for that path, so a word taken by
 * one step is gone for the next. Subcommands run to their end here and give an exit status; for
 * the test, TestOptions is filled in and an empty optional tells the caller to go on. The report
 * path chains further: record to sittings, sittings to answer table, table to figures, figures to
 * text, CSV or page.
 */
#include "command_line.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "data_files.h"
#include "fingerprint.h"
#include "format.h"
#include "forms.h"
#include "listing.h"
#include "record.h"
#include "pairs.h"
#include "statistics.h"
#include "text.h"

namespace {

namespace fs = std::filesystem;

// Kept apart from 1, which run_report returns when the record can't be read or the page can't be
// written.
constexpr int kUsageError = 2;

// Printed as it stands, spacing included. Its numbers, options and defaults are plain text tied to
// nothing in the code, so a change to the parsing below needs a matching change here.
const char* const kHelp = R"(Использование: cstest [ПАРАМЕТРЫ]
       cstest КОМАНДА [ПАРАМЕТРЫ]

Без команды начинает тест: 80 вопросов, 170 минут. Каждый ответ сразу сохраняется
в записи попыток; если связь оборвалась, тот же кандидат при следующем запуске
продолжает с первого неотвеченного вопроса, а время идёт от первого начала.

Параметры теста:
  --record ФАЙЛ      записывать попытки в ФАЙЛ (например, общую базу класса)
  --no-record        ничего не записывать
  --candidate ИМЯ    имя кандидата (по умолчанию имя входа в систему)
  --material ПАПКА   взять вопросы из ПАПКИ; без него — из текущей папки, если
                     в ней есть question.txt, answer.txt или q45_46.txt, иначе
                     вопросы, установленные вместе с программой. Правильные
                     ответы всегда те, с которыми собрана программа

Команды для экзаменатора:
  results [--record ФАЙЛ] [--csv]   все попытки, по строке на попытку
  answers [--record ФАЙЛ] [--csv]   все ответы всех попыток
  report [--record ФАЙЛ] [--csv | --html ФАЙЛ] [--material ПАПКА]
                     законченные попытки и то, как работает каждый вопрос:
                     решаемость, различающая сила, доли ответов, надёжность
                     теста; --csv — таблица вопросов для электронной таблицы,
                     --html — одна страница для браузера и печати (--html -
                     пишет её в стандартный вывод)

Команда для авторов вопросов:
  proof [--html ФАЙЛ] [--text ПАПКА] [--material ПАПКА] [ВОПРОСЫ]
                     все экраны вопросов такими, какими их видит кандидат:
                     одна страница HTML или по текстовому файлу на вопрос;
                     ВОПРОСЫ — например 1-10,45 (без них все 80)

  --help             эта справка
  --version          версия программы

Запись попыток по умолчанию: $XDG_STATE_HOME/cstest/attempts.db
(или ~/.local/state/cstest/attempts.db), доступна только владельцу.
Подробнее: man cstest.
)";

// What the command line has left to read.
class Arguments {
public:
    // Skips the program's own name, so argc must be at least 1. The views point into argv and own
    // nothing.
    Arguments(int argc, char** argv) : words_(argv + 1, argv + argc) {}
    bool done() const { return next_ == words_.size(); }
    // Neither this nor take checks the end: callers ask done or has_more first.
    std::string_view peek() const { return words_[next_]; }
    std::string_view take() { return words_[next_++]; }
    bool has_more() const { return next_ < words_.size(); }

private:
    std::vector<std::string_view> words_;
    std::size_t next_ = 0;
};

// Returns the status as well as printing, so that a reader can report a mistake and leave in one
// statement. The message may quote a word of the command line, hence the pass through printable.
int usage_error(const std::string& what) {
    std::fprintf(stderr, "cstest: %s; список параметров: cstest --help\n", text::printable(what).c_str());
    return kUsageError;
}

// The value of an option that takes one ("--record FILE" or "--record=FILE").
std::optional<std::string> value_of(std::string_view option, std::string_view word, Arguments& args) {
    // For "--record=a.db" the option is 8 characters long, word[8] is '=' and the value starts at
    // 9. The length is tested first so that word[8] exists. "--record=" gives an empty string, not
    // nullopt, which is why callers test for both.
    if (word.size() > option.size() && word.substr(0, option.size()) == option && word[option.size()] == '=')
        return std::string(word.substr(option.size() + 1));
    // In the two-word form the next word is taken as the value whatever it looks like, even if it
    // begins with a dash.
    if (word != option || !args.has_more()) return std::nullopt;
    return std::string(args.take());
}

// Tells only that the word names the option, consuming nothing; value_of then finds the value.
// Requiring '=' right after the name keeps a longer word such as "--records" from passing as
// "--record".
bool is_option(std::string_view option, std::string_view word) {
    return word == option || (word.size() > option.size() && word.substr(0, option.size()) == option &&
                              word[option.size()] == '=');
}

// Makes a path independent of later changes of the current folder. The clean-up works on the text
// alone: "a/../b" loses its "a/.." without a look at the disk, so symbolic links are not resolved.
// If the current folder can't be determined, the path comes back as given.
std::string absolute(const std::string& path) {
    std::error_code failed;
    const fs::path whole = fs::absolute(path, failed);
    return failed ? path : whole.lexically_normal().string();
}

// An account without an entry in the user database still gets a name, its numeric user id, so the
// result is never empty for want of an entry.
std::string login_name() {
    const passwd* user = getpwuid(getuid());
    return user != nullptr && user->pw_name != nullptr ? user->pw_name : std::to_string(getuid());
}

// One of the three files is enough. The error code keeps exists from throwing, and a folder that
// can't be examined counts as having none.
bool has_any_data_file(const std::string& folder) {
    std::error_code failed;
    for (const char* name : {format::kQuestionFile, format::kAnswerFile, format::kPictureFile})
        if (fs::exists(fs::path(folder) / name, failed)) return true;
    return false;
}

// The material installed with the program: share/cstest beside its bin folder (or, for
// a program still in its build folder, the material built there), or where it was
// meant to be installed.
std::string installed_material() {
    // A program at /usr/bin/cstest gives the prefix /usr, so /usr/share/cstest is tried first and
    // /usr/material second. The link is read rather than argv[0], which need not hold a path.
    std::error_code failed;
    const fs::path program = fs::read_symlink("/proc/self/exe", failed);
    if (!failed) {
        const fs::path prefix = program.parent_path().parent_path();
        for (const fs::path& folder : {prefix / "share" / "cstest", prefix / "material"})
            if (has_any_data_file(folder.string())) return folder.string();
    }
    // Returned without a look at whether it holds the files; opening them is where that shows.
    return CSTEST_DATA_DIR;
}

// The folder the data files are read from: the one named, else the current folder when
// it has any of them, else the material installed with the program.
std::string material_folder(const std::optional<std::string>& named) {
    // A named folder is taken even if it holds none of the files, so a mistyped name is not
    // silently replaced by other material.
    if (named) return absolute(*named);
    return has_any_data_file(".") ? std::string(".") : installed_material();
}

// Reads the test's own options; an error's exit status if one is wrong.
std::optional<int> read_test_options(Arguments& args, TestOptions& options) {
    // Kept aside until all words are read, because the fallback folder is looked for only when
    // none was named. A repeated option replaces its earlier value.
    std::optional<std::string> material;
    while (!args.done()) {
        const std::string_view word = args.take();
        if (word == "--no-record") {
            options.record = false;
        } else if (is_option("--record", word)) {
            const auto file = value_of("--record", word, args);
            if (!file || file->empty()) return usage_error("после --record нужно имя файла");
            options.record_path = absolute(*file);
        } else if (is_option("--candidate", word)) {
            const auto name = value_of("--candidate", word, args);
            // A name of nothing but spaces and tabs is refused; any other is stored as typed,
            // outer blanks included.
            if (!name || name->find_first_not_of(" \t") == std::string::npos)
                return usage_error("после --candidate нужно имя кандидата");
            options.candidate = *name;
        } else if (is_option("--material", word)) {
            material = value_of("--material", word, args);
            if (!material || material->empty()) return usage_error("после --material нужна папка");
        } else {
            return usage_error("неизвестный параметр " + std::string(word));
        }
    }
    // Defaults come after the loop and fill only what is still empty, so the order of the options
    // does not matter. The path is set even after --no-record; options.record alone says whether
    // to write.
    if (options.record_path.empty()) options.record_path = record::default_path();
    if (options.candidate.empty()) options.candidate = login_name();
    options.material = material_folder(material);
    return std::nullopt;
}

// `results` and `answers`: the record's path and whether CSV is asked for.
int run_listing(Arguments& args, int (*print)(const std::string&, bool, std::FILE*)) {
    std::string path = record::default_path();
    bool csv = false;
    while (!args.done()) {
        const std::string_view word = args.take();
        if (word == "--csv") {
            csv = true;
        } else if (is_option("--record", word)) {
            const auto file = value_of("--record", word, args);
            if (!file || file->empty()) return usage_error("после --record нужно имя файла");
            path = *file;
        } else {
            return usage_error("неизвестный параметр " + std::string(word));
        }
    }
    return print(path, csv, stdout);
}

// The sittings of the material the program was built with, as the report reads them.
report::AnswerTable answer_table(const std::vector<record::Sitting>& sittings, const std::string& key) {
    report::AnswerTable table;
    table.key = key;
    for (const record::Sitting& s : sittings) {
        // Filled by position, so the values must follow the field order of report::Sitting; the
        // three empty braces start its remaining fields blank.
        report::Sitting sitting{s.candidate, s.started, s.ended, s.score, s.grade, {}, {}, {}};
        // Placed by question number, not by position in the list: a question without an answer
        // keeps its blank entry, and a second answer to one question would replace the first.
        for (const record::Answer& answer : s.answers) sitting.letters[answer.question] = answer.letter;
        table.sittings.push_back(std::move(sitting));
    }
    return table;
}

// Each question's first line, for the page's list of flagged questions; none where the
// data files cannot be read.
std::vector<std::string> first_lines(const std::string& folder) {
    // The reason for a failure is dropped: the page can do without these lines. On success,
    // question n stands at index n - 1.
    std::string ignored;
    const auto files = material::read_data_files(folder, ignored);
    std::vector<std::string> lines;
    if (files)
        for (int n = 1; n <= format::kQuestions; ++n) lines.push_back(material::first_line(*files, n));
    return lines;
}

// "-" is standard output, for an examiner who runs the report as the lab's account and
// keeps the page in a folder of their own.
bool write_page(const std::string& path, const std::string& page) {
    if (path == "-") return std::fwrite(page.data(), 1, page.size(), stdout) == page.size();
    std::FILE* out = std::fopen(path.c_str(), "wb");
    const bool written = out != nullptr && std::fwrite(page.data(), 1, page.size(), out) == page.size();
    // Closing flushes what is still buffered, so a full disk may show only here; a page counts as
    // written only if this succeeds too.
    if (out != nullptr && std::fclose(out) != 0) return false;
    if (!written) std::fprintf(stderr, "cstest report: %s: нельзя записать\n", text::printable(path).c_str());
    return written;
}

// `report`: the figures of the finished attempts of the built material.
int run_report(Arguments& args, const std::string& key) {
    std::string path = record::default_path(), html;
    std::optional<std::string> material;
    bool csv = false;
    while (!args.done()) {
        const std::string_view word = args.take();
        if (word == "--csv") {
            csv = true;
        } else if (is_option("--record", word) || is_option("--html", word) || is_option("--material", word)) {
            // Cuts "--html=page.html" down to "--html"; without '=' find gives npos and the whole
            // word stays. One branch can then serve all three options and name the right one in
            // its message.
            const std::string_view option = word.substr(0, word.find('='));
            const auto value = value_of(option, word, args);
            if (!value || value->empty()) return usage_error("после " + std::string(option) + " нужен путь");
            (option == "--record" ? path : option == "--html" ? html : material.emplace()) = *value;
        } else {
            return usage_error("неизвестный параметр " + std::string(word));
        }
    }
    // Checked after the loop, so the two clash in whichever order they came.
    if (csv && !html.empty()) return usage_error("--csv и --html вместе не даются: отчёт пишется в одном виде");
    std::vector<record::Sitting> sittings;
    std::string error;
    int elsewhere = 0;
    if (!record::read_sittings(path, material::built_fingerprint(), sittings, elsewhere, error)) {
        std::fprintf(stderr, "cstest: %s\n", text::printable(error).c_str());
        return 1;
    }
    // Attempts of other questions are no part of these figures; a terminal is told.
    if (elsewhere > 0 && !csv)
        std::fprintf(stderr, "cstest report: законченных попыток с другими вопросами, не учтённых здесь: %d\n", elsewhere);
    // Only the text report stops here. CSV and HTML are still produced from an empty table, so
    // whatever reads them gets output in the expected form.
    if (sittings.empty() && !csv && html.empty()) {
        std::printf("Законченных попыток с вопросами этой программы в записи %s нет.\n", text::printable(path).c_str());
        return 0;
    }
    const report::AnswerTable table = answer_table(sittings, key);
    const report::Figures figures = report::figures(table);
    // The pairs are screened only for the text and the page; report_csv takes the figures alone.
    const report::PairScreen pairs = csv ? report::PairScreen{} : report::screen_pairs(table);
    if (!html.empty()) {
        return write_page(html, report::report_html(figures, pairs, first_lines(material_folder(material)))) ? 0 : 1;
    }
    const std::string text = csv ? report::report_csv(figures) : report::report_text(figures, pairs);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

}  // namespace

// The checks run in a fixed order: no words, help anywhere, version, options, then command names.
// The first must precede peek, which needs a word to look at.
std::optional<int> command_line(int argc, char** argv, TestOptions& options, const proof::Pages& pages) {
    Arguments args(argc, argv);
    if (args.done()) return read_test_options(args, options);
    // --help is understood wherever it stands, a command's too.
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        }
    const std::string_view first = args.peek();
    if (first == "--version") {
        if (argc > 2) return usage_error("--version даётся без других параметров");
        std::printf("cstest %s\n", CSTEST_VERSION);
        return 0;
    }
    // The word is only peeked at, so read_test_options still sees it. An empty first word goes
    // there too and is refused as an unknown option, which also keeps first[0] from being read on
    // an empty view.
    if (first.empty() || first[0] == '-') return read_test_options(args, options);
    // Drops the command's name, leaving the handlers only their own words.
    args.take();
    if (first == "results") return run_listing(args, record::print_results);
    if (first == "answers") return run_listing(args, record::print_answers);
    if (first == "report") return run_report(args, pages.key);
    if (first == "proof") {
        std::vector<std::string> rest;
        while (!args.done()) rest.emplace_back(args.take());
        // The folder passed is the one chosen when none is named; the command's words go along
        // unparsed.
        return proof::run(rest, pages, material_folder(std::nullopt));
    }
    return usage_error("неизвестная команда " + std::string(first));
}
