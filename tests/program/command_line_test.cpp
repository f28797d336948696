// The command line in front of the test: --help, --version, and mistakes in it, which
// are told in one line and never start the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "program.h"

namespace {

// Runs the program with informational or mistaken command lines and checks that it replies and
// exits without drawing a screen or leaving a file. Each case holds the arguments, the expected
// exit status and a fragment to look for in each output stream. The parameterized test hands the
// arguments to run_program and compares what comes back, with further checks on the error text
// when the status is 2.
struct LineCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* out;  // a part of standard output
    const char* err;  // a part of standard error
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LineCase.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class CommandLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLine, AnswersWithoutStartingTheTest) {
    const LineCase& c = GetParam();
    testing_support::Extra extra;
    extra.args = c.args;
    const auto run = testing_support::run_program(testing_support::whole_test(), "", "0", extra);
    EXPECT_EQ(run.status, c.status);
    EXPECT_TRUE(run.frames.empty()) << "the console was used";
    // The fragment may stand anywhere in the stream; an empty one matches any output and so checks
    // nothing.
    EXPECT_NE(run.output.find(c.out), std::string::npos) << run.output;
    EXPECT_NE(run.errors.find(c.err), std::string::npos) << run.errors;
    // Counting line ends catches both a message without its newline and usage text printed after
    // it.
    if (c.status == 2) {
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
        EXPECT_NE(run.errors.find("--help"), std::string::npos) << run.errors;
    }
    EXPECT_EQ(run.files_left, std::vector<std::string>{}) << "a record was made";
}

// Case names become part of the test names, so they must be unique and use letters, digits and
// underscores. The last case passes ESC and BEL inside an option: each must come back as a
// question mark, so that echoing the argument cannot send control codes to the terminal.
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
        LineCase{"unknown_option", {"--colour"}, 2, "", "неизвестный параметр --colour"},
        LineCase{"unknown_command", {"grade"}, 2, "", "неизвестная команда grade"},
        LineCase{"option_without_its_value", {"--record"}, 2, "", "после --record нужно имя файла"},
        LineCase{"candidate_without_a_name", {"--candidate="}, 2, "", "после --candidate нужно имя кандидата"},
        LineCase{"unknown_option_of_a_command", {"results", "--xml"}, 2, "", "неизвестный параметр --xml"},
        LineCase{"control_codes_in_a_mistake", {"--\x1b]0;x\x07"}, 2, "", "неизвестный параметр --?]0;x?"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
