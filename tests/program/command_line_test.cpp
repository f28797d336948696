// The command line in front of the test: --help, --version, and mistakes in it, which
// are told in one line and never start the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "program.h"

namespace {

struct LineCase {
    std::string name;
    std::vector<std::string> args;
    int status;
    std::string out;  // a part of standard output
    std::string err;  // a part of standard error
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class CommandLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLine, AnswersWithoutStartingTheTest) {
    const LineCase& c = GetParam();
    testing_support::Extra extra;
    extra.args = c.args;
    const auto run = testing_support::run_program(testing_support::whole_test(), "", "0", extra);
    EXPECT_EQ(run.status, c.status);
    EXPECT_TRUE(run.frames.empty()) << "the console was used";
    EXPECT_NE(run.output.find(c.out), std::string::npos) << run.output;
    EXPECT_NE(run.errors.find(c.err), std::string::npos) << run.errors;
    if (c.status == 2) {
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
        EXPECT_NE(run.errors.find("--help"), std::string::npos) << run.errors;
    }
    EXPECT_EQ(run.files_left, std::vector<std::string>{}) << "a record was made";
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
        LineCase{"control_codes_in_a_mistake", {"--\x1b]0;x\x07"}, 2, "", "неизвестный параметр --?]0;x?"}),
    [](const auto& test) { return test.param.name; });

// ---- One table of options for the test and every command ----------------------------

// What a command is given to try its options: an option that takes a value and a
// value for it whose refusal names it (so that the value is seen to be taken), a flag
// it takes, what else it needs to run (given first), and a line of its help.
struct Subject {
    std::string command;  // empty for the test
    std::string option, value, says;
    std::string flag;
    std::vector<std::string> needs;
    std::string help;
};

const std::vector<Subject> kSubjects = {
    {"", "--record", "/dev/null/lab.db", "нельзя создать папку /dev/null", "--no-record", {}, "Параметры теста:"},
    {"results", "--record", "missing.db", "запись попыток missing.db: файла нет", "--csv", {}, "Использование: cstest results"},
    {"answers", "--record", "missing.db", "запись попыток missing.db: файла нет", "--csv", {}, "Использование: cstest answers"},
    {"report", "--record", "missing.db", "запись попыток missing.db: файла нет", "--csv", {}, "Использование: cstest report"},
    {"proof", "--html", "/dev/null/proof.html", "/dev/null/proof.html: нельзя записать", "", {"1"}, "Использование: cstest proof"},
};

std::string name_of(const Subject& s) { return s.command.empty() ? "test" : s.command; }

std::vector<LineCase> option_cases() {
    std::vector<LineCase> cases;
    for (const Subject& s : kSubjects) {
        const auto line = [&](std::string kind, std::vector<std::string> args, int status, std::string out, std::string err) {
            args.insert(args.begin(), s.needs.begin(), s.needs.end());
            if (!s.command.empty()) args.insert(args.begin(), s.command);
            cases.push_back({name_of(s) + "_" + kind, args, status, out, err});
        };
        const std::string who = s.command.empty() ? "cstest: " : "cstest " + s.command + ": ";
        line("value_after_a_blank", {s.option, s.value}, 1, "", s.says);
        line("value_after_equals", {s.option + "=" + s.value}, 1, "", s.says);
        line("value_missing_at_the_end", {s.option}, 2, "", who + "после " + s.option + " нужн");
        line("value_missing_after_equals", {s.option + "="}, 2, "", who + "после " + s.option + " нужн");
        line("value_is_an_unknown_option", {s.option, "--help-me"}, 2, "", who + "неизвестный параметр --help-me");
        line("value_is_a_flag", {s.option, s.flag.empty() ? "--text" : s.flag}, 2, "", "после " + s.option + " нужн");
        line("value_is_an_option_after_equals", {s.option + "=--csv"}, 2, "", "после " + s.option + " нужн");
        line("repeated", {s.option, s.value, s.option + "=" + s.value}, 2, "", "параметр " + s.option + " дан дважды");
        line("unknown", {"--bogus"}, 2, "", who + "неизвестный параметр --bogus");
        line("help_at_the_end", {s.option, s.value, "--help"}, 0, s.help, "");
        if (!s.flag.empty()) line("flag_repeated", {s.flag, s.flag}, 2, "", "параметр " + s.flag + " дан дважды");
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, CommandLine, ::testing::ValuesIn(option_cases()),
                         [](const auto& test) { return test.param.name; });

}  // namespace
