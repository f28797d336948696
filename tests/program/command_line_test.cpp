// The command line in front of the test: --help, --version, and mistakes in it, which
// are told in one line and never start the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "program.h"

namespace {

// Runs the program once per table row and checks its exit status, a part of what it prints, and
// that neither the console nor a record came into use. Three tables feed the same test body: a
// hand-written list, a grid of bad numbers crossed with the options that take them, and a grid
// built from one description per command. A row is only data, so a new rule of the command line is
// tried by adding a row or a subject. The checks common to mistakes hang on the exit status, which
// makes the choice between 1 and 2 in a row matter.
struct LineCase {
    // Becomes the end of the test's name in GoogleTest, so it may hold only letters, digits and
    // underscores and must be unique within its instantiation.
    std::string name;
    std::vector<std::string> args;
    int status;
    std::string out;  // a part of standard output
    std::string err;  // a part of standard error
};

// GoogleTest finds this by argument type and prints the row's name when a case fails, in place of
// a dump of the struct.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class CommandLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLine, AnswersWithoutStartingTheTest) {
    const LineCase& c = GetParam();
    testing_support::Extra extra;
    extra.args = c.args;
    // No keys are scripted and the clock has a single reading: a run that stops at its command
    // line needs neither.
    const auto run = testing_support::run_program(testing_support::whole_test(), "", "0", extra);
    EXPECT_EQ(run.status, c.status);
    EXPECT_TRUE(run.frames.empty()) << "the console was used";
    // An empty part is found at position 0 of any text, so a row that leaves out or err empty
    // checks nothing about that stream here.
    EXPECT_NE(run.output.find(c.out), std::string::npos) << run.output;
    EXPECT_NE(run.errors.find(c.err), std::string::npos) << run.errors;
    // Status 2 stands for a mistake in the command line itself: exactly one line break in the
    // errors, and a pointer to --help. Rows with status 1, where the line was understood but a
    // file or folder it names can't be used, are not held to this.
    if (c.status == 2) {
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
        EXPECT_NE(run.errors.find("--help"), std::string::npos) << run.errors;
    }
    EXPECT_EQ(run.files_left, std::vector<std::string>{}) << "a record was made";
    // Help is read on a terminal: every line of it fits 80 columns.
    for (std::size_t at = 0; at < run.output.size();) {
        // find gives npos for a last line without a line break; min turns that into the end of the
        // text, and at then steps past the size and ends the loop.
        const std::size_t end = std::min(run.output.find('\n', at), run.output.size());
        const std::string line = run.output.substr(at, end - at);
        // Counts characters, not bytes: UTF-8 continuation bytes have the form 10xxxxxx and are
        // skipped, so a Cyrillic letter of two bytes takes one column.
        const auto columns = std::count_if(line.begin(), line.end(), [](char byte) { return (byte & 0xC0) != 0x80; });
        EXPECT_LE(columns, 80) << line;
        at = end + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Options, CommandLine,
    ::testing::Values(
        LineCase{"help", {"--help"}, 0, "results [--record ФАЙЛ] [--csv]", ""},
        LineCase{"help_names_every_command", {"-h"}, 0, "proof [--html ФАЙЛ]", ""},
        LineCase{"help_says_where_the_record_lives", {"--help"}, 0, "$XDG_STATE_HOME/cstest/attempts.db", ""},
        LineCase{"version", {"--version"}, 0, "cstest 1.", ""},
        LineCase{"help_after_a_command", {"report", "--help"}, 0, "report [--record ФАЙЛ]", ""},
        LineCase{"version_with_more", {"--version", "--bogus"}, 2, "", "--version даётся без других параметров"},
        LineCase{"blank_candidate", {"--candidate", "   "}, 2, "", "после --candidate нужно имя кандидата"},
        LineCase{"report_in_two_forms", {"report", "--csv", "--html", "x.html"}, 2, "", "--csv и --html вместе"},
        LineCase{"record_and_no_record", {"--no-record", "--record", "lab.db"}, 2, "", "--record и --no-record вместе"},
        LineCase{"flag_with_a_value", {"results", "--csv=0"}, 2, "", "--csv даётся без значения"},
        LineCase{"two_question_lists", {"proof", "--html", "-", "1", "2"}, 2, "", "список вопросов дан дважды: 1 и 2"},
        LineCase{"unknown_command", {"grade"}, 2, "", "неизвестная команда grade"},
        LineCase{"report_without_its_material", {"report", "--material", "nowhere"}, 1, "",
                 "папка вопросов nowhere: нет такой папки или файла"},
        LineCase{"proof_without_its_material", {"proof", "--html", "-", "--material", "nowhere"}, 1, "",
                 "папка вопросов nowhere: нет такой папки или файла"},
        LineCase{"word_after_an_option", {"--record", "lab.db", "extra"}, 2, "", "неизвестный параметр extra"},
        LineCase{"command_after_an_option", {"--record", "lab.db", "results"}, 2, "",
                 "команда results пишется первой: cstest results [ПАРАМЕТРЫ]"},
        LineCase{"control_codes_in_a_mistake", {"--\x1b]0;x\x07"}, 2, "", "неизвестный параметр --?]0;x?"},
        LineCase{"attempts_without_a_record", {"--no-record", "--attempts", "1"}, 2, "", "--attempts и --no-record вместе"},
        LineCase{"help_names_the_attempts", {"--help"}, 0, "--attempts ЧИСЛО", ""},
        LineCase{"allow_without_a_name", {"allow", "--attempts", "1"}, 2, "", "cstest allow: нужно имя кандидата"},
        LineCase{"allow_a_blank_name", {"allow", " ", "--attempts", "1"}, 2, "", "cstest allow: нужно имя кандидата"},
        LineCase{"allow_two_names", {"allow", "a", "b", "--attempts", "1"}, 2, "", "кандидат дан дважды: a и b"},
        LineCase{"allow_without_attempts", {"allow", "ivanov", "--reason", "сбой"}, 2, "", "нужно --attempts ЧИСЛО"},
        LineCase{"allow_a_blank_reason", {"allow", "ivanov", "--attempts", "1", "--reason", " "}, 2, "",
                 "после --reason нужна причина"},
        LineCase{"allow_minutes_and_attempts", {"allow", "ivanov", "--minutes", "10", "--attempts", "1"}, 2, "",
                 "--attempts и --minutes вместе не даются"},
        LineCase{"allow_every_attempt_without_minutes", {"allow", "ivanov", "--every-attempt"}, 2, "",
                 "--every-attempt даётся только с --minutes"},
        LineCase{"allow_every_attempt_with_attempts", {"allow", "ivanov", "--attempts", "1", "--every-attempt"}, 2, "",
                 "--attempts и --every-attempt вместе не даются"},
        LineCase{"allow_minutes_without_a_number", {"allow", "ivanov", "--minutes"}, 2, "", "после --minutes нужно число минут"},
        LineCase{"log_of_no_record", {"log", "ivanov", "--record", "missing.db"}, 1, "", "запись попыток missing.db: файла нет"},
        LineCase{"log_of_two_candidates", {"log", "a", "b"}, 2, "", "кандидат дан дважды: a и b"},
        LineCase{"allow_help", {"allow", "--help"}, 0, "allow ИМЯ (--attempts ЧИСЛО | --minutes ЧИСЛО)", ""},
        LineCase{"help_names_amend", {"--help"}, 0, "amend ВОПРОС (--key БУКВА | --accept БУКВА | --credit-all | --undo)", ""},
        LineCase{"amend_help", {"amend", "--help"}, 0, "  отменяет последнюю поправку вопроса (ещё раз — ту, что", ""}),
    [](const auto& test) { return test.param.name; });

// A number of attempts that is not a whole number from 1 to 100, for the test and for
// allow alike, or of minutes that is not one from 1 to 600: a mistake in the command
// line that names the value.
std::vector<LineCase> number_cases() {
    struct Taker {
        std::string name, option;
        // The words that must stand in front of the option: none for the test, the command and a
        // candidate for allow.
        std::vector<std::string> before;
        // The first number above the limit and the limit itself, kept as text because they go
        // straight into the arguments and the expected message.
        std::string too_many, most;
    };
    const std::vector<Taker> takers = {{"test", "--attempts", {}, "101", "100"},
                                       {"allow", "--attempts", {"allow", "ivanov"}, "101", "100"},
                                       {"allow", "--minutes", {"allow", "ivanov"}, "601", "600"}};
    std::vector<LineCase> cases;
    for (const Taker& taker : takers) {
        // Several of these would pass a lenient reader: strtol skips the blank in " 1", accepts
        // the sign in "+1" and stops quietly at the x of "2x". The last value doesn't fit a 32-bit
        // int, so it must be refused and not wrapped into the range.
        const std::vector<std::pair<std::string, std::string>> values = {
            {"none", "0"},        {"negative", "-1"},   {"too_many", taker.too_many}, {"fraction", "1.5"},
            {"exponent", "1e2"},  {"signed", "+1"},     {"a_blank_first", " 1"},      {"letters_after", "2x"},
            {"past_int", "99999999999"}};
        for (const auto& [kind, value] : values) {
            std::vector<std::string> args = taker.before;
            args.insert(args.end(), {taker.option, value});
            // substr(2) drops the dashes, which a test name can't hold. The option stays in the
            // name because allow appears twice: its values 101 and 601 give
            // allow_attempts_too_many and allow_minutes_too_many.
            cases.push_back({taker.name + "_" + taker.option.substr(2) + "_" + kind, args, 2, "",
                             taker.option + " " + value + ": нужно целое число от 1 до " + taker.most});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Attempts, CommandLine, ::testing::ValuesIn(number_cases()),
                         [](const auto& test) { return test.param.name; });

// ---- One table of options for the test and every command ----------------------------

// What a command is given to try its options: an option that takes a value and a
// value for it whose refusal names it (so that the value is seen to be taken), another
// option it takes and whether that is a flag, what else it needs to run (given
// first), and a line of its help.
struct Subject {
    std::string command;  // empty for the test
    // The value must be well formed yet unusable, so that the run ends with status 1 and says
    // appears in the errors.
    std::string option, value, says;
    std::string other;
    // Only a flag can be repeated on its own; an option with a value would first be refused for
    // lacking it.
    bool other_is_a_flag;
    std::vector<std::string> needs;
    std::string help;
};

// The values fail on any machine with /dev/null: it is not a folder, so nothing can be created
// under it, and missing.db is never made. That also keeps the check for leftover files valid.
const std::vector<Subject> kSubjects = {
    {"", "--record", "/dev/null/lab.db", "нельзя создать папку /dev/null", "--no-record", true, {}, "Параметры теста:"},
    {"results", "--record", "missing.db", "запись попыток missing.db: файла нет", "--csv", true, {},
     "Использование: cstest results"},
    {"answers", "--record", "missing.db", "запись попыток missing.db: файла нет", "--csv", true, {},
     "Использование: cstest answers"},
    {"report", "--record", "missing.db", "запись попыток missing.db: файла нет", "--csv", true, {},
     "cstest report ["},
    {"proof", "--html", "/dev/null/proof.html", "/dev/null/proof.html: нельзя записать", "--text", false, {"1"},
     "cstest proof ["},
    {"allow", "--record", "/dev/null/lab.db", "нельзя создать папку /dev/null", "--reason", false,
     {"ivanov", "--attempts", "1"}, "cstest allow ИМЯ"},
    {"log", "--record", "missing.db", "запись попыток missing.db: файла нет", "--csv", true, {}, "cstest log ["},
    {"amend", "--record", "missing.db", "запись попыток missing.db: файла нет", "--dry-run", true, {"1", "--credit-all"},
     "cstest amend ВОПРОС"},
};

std::string name_of(const Subject& s) { return s.command.empty() ? "test" : s.command; }

std::vector<LineCase> option_cases() {
    std::vector<LineCase> cases;
    for (const Subject& s : kSubjects) {
        // Puts needs before the tried words and then the command before both, so amend's first
        // case reads: amend 1 --credit-all --record missing.db. args is taken by value, which lets
        // it be extended in place.
        const auto line = [&](std::string kind, std::vector<std::string> args, int status, std::string out, std::string err) {
            args.insert(args.begin(), s.needs.begin(), s.needs.end());
            if (!s.command.empty()) args.insert(args.begin(), s.command);
            cases.push_back({name_of(s) + "_" + kind, args, status, out, err});
        };
        const std::string who = s.command.empty() ? "cstest: " : "cstest " + s.command + ": ";
        line("value_after_a_blank", {s.option, s.value}, 1, "", s.says);
        line("value_after_equals", {s.option + "=" + s.value}, 1, "", s.says);
        // The expected text stops at the stem "нужн" because the ending agrees with the noun that
        // follows, as in "нужно имя" and "нужна причина".
        line("value_missing_at_the_end", {s.option}, 2, "", who + "после " + s.option + " нужн");
        line("value_missing_after_equals", {s.option + "="}, 2, "", who + "после " + s.option + " нужн");
        // An unknown option in the value's place is reported as unknown, while a known one, in the
        // next case, means that the value is missing. The word also starts with --help and must
        // not be taken for it.
        line("value_is_an_unknown_option", {s.option, "--help-me"}, 2, "", who + "неизвестный параметр --help-me");
        line("value_is_another_option", {s.option, s.other}, 2, "", "после " + s.option + " нужн");
        line("value_is_an_option_after_equals", {s.option + "=--csv"}, 2, "", "после " + s.option + " нужн");
        // The two spellings are mixed to show that they count as one option. The value alone would
        // end in status 1, so status 2 shows that the repeat is noticed before the value is used.
        line("repeated", {s.option, s.value, s.option + "=" + s.value}, 2, "", "параметр " + s.option + " дан дважды");
        line("unknown", {"--bogus"}, 2, "", who + "неизвестный параметр --bogus");
        // Help wins even after a value that would fail if used: the status is 0, not 1.
        line("help_at_the_end", {s.option, s.value, "--help"}, 0, s.help, "");
        if (s.other_is_a_flag) line("flag_repeated", {s.other, s.other}, 2, "", "параметр " + s.other + " дан дважды");
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, CommandLine, ::testing::ValuesIn(option_cases()),
                         [](const auto& test) { return test.param.name; });

}  // namespace
