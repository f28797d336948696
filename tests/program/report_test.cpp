// The examiner's report on a record made by real runs: thirty candidates of different
// strength sit the shipped test on the scripted console, and the report shows the
// figures the statistics module finds for exactly the answers they gave.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "data_files.h"
#include "format.h"
#include "forms.h"
#include "program.h"
#include "statistics.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Extra;
using testing_support::StartedProgram;

constexpr int kCandidates = 30;

// What one candidate does: the letter chosen for each question answered.
struct Candidate {
    std::string name;
    std::vector<char> letters;  // of questions 1, 2, ... as far as the candidate gets
};

// Candidate i knows the answer with a chance that grows with i; the five weakest run
// out of time after 70 questions. The choices are fixed by the seed. Each sits over SSH
// from an address of their own (address_of).
std::vector<Candidate> candidates() {
    std::mt19937 random(2026);
    std::vector<Candidate> all;
    for (int i = 0; i < kCandidates; ++i) {
        Candidate c{"кандидат" + std::to_string(i + 1), {}};
        const double knows = 0.2 + 0.7 * i / (kCandidates - 1);
        const int answered = i < 5 ? 70 : format::kQuestions;
        for (int n = 1; n <= answered; ++n) {
            const char right = testing_support::right_letter(n);
            const bool right_answer = std::uniform_real_distribution<>(0, 1)(random) < knows;
            const int guess = std::uniform_int_distribution<>(1, 4)(random);
            c.letters.push_back(right_answer ? right : static_cast<char>('A' + (right - 'A' + guess) % 5));
        }
        all.push_back(std::move(c));
    }
    return all;
}

std::string address_of(const std::string& candidate) { return "10.1.0." + candidate.substr(candidate.find_first_of("0123456789")); }

std::string keys_of(const Candidate& c) {
    std::string keys = "Enter ";
    for (const char letter : c.letters) keys += "Down*" + std::to_string(letter - 'A') + " Enter ";
    return keys + "Enter";
}

// Candidate i starts i thousand seconds after the first, so that the record lists the
// sittings in the candidates' order; a minute a question, and after the last one the
// limit has passed for a candidate who stopped early.
std::string clock_of(int i, const Candidate& c) {
    const int start = 100000 + 1000 * i;
    std::string clock = std::to_string(start);
    for (std::size_t n = 1; n <= c.letters.size(); ++n)
        clock += " " + std::to_string(start + (c.letters.size() < 80 && n == c.letters.size() ? 10200 : 60 * static_cast<int>(n)));
    return clock;
}

report::AnswerTable table_of(const std::vector<Candidate>& all) {
    report::AnswerTable table;
    for (int n = 1; n <= format::kQuestions; ++n) table.key += testing_support::right_letter(n);
    for (const Candidate& c : all) {
        report::Sitting sitting;
        for (std::size_t n = 1; n <= c.letters.size(); ++n) sitting.letters[static_cast<int>(n)] = c.letters[n - 1];
        table.sittings.push_back(sitting);
    }
    return table;
}

class Report : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/cstest-report-XXXXXX";
        folder_ = mkdtemp(pattern);
        const testing_support::Files shipped = testing_support::data_files_in(CSTEST_MATERIAL);
        std::vector<std::unique_ptr<StartedProgram>> programs;
        const std::vector<Candidate> all = candidates();
        for (std::size_t i = 0; i < all.size(); ++i) {
            Extra extra;
            extra.args = {"--record", database(), "--candidate", all[i].name};
            extra.environment["SSH_CONNECTION"] = address_of(all[i].name) + " 50022 10.0.0.1 22";
            programs.push_back(
                std::make_unique<StartedProgram>(shipped, keys_of(all[i]), clock_of(static_cast<int>(i), all[i]), extra));
        }
        for (auto& program : programs) ASSERT_EQ(program->wait().status, 0);
    }
    static void TearDownTestSuite() { fs::remove_all(folder_); }

    static std::string database() { return (fs::path(folder_) / "lab.db").string(); }

    static testing_support::Run report(std::vector<std::string> more) {
        Extra extra;
        extra.args = {"report", "--record", database()};
        extra.args.insert(extra.args.end(), more.begin(), more.end());
        return testing_support::run_program({}, "", "0", extra);
    }

    static inline std::string folder_;
};

TEST_F(Report, QuestionTableIsTheModulesFiguresOfTheAnswersGiven) {
    const testing_support::Run run = report({"--csv"});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, report::report_csv(report::figures(table_of(candidates()))));
    EXPECT_EQ(run.output.substr(0, run.output.find('\r')), "question,answered,facility,discrimination,upper_lower,A,B,C,D,E,right,flag");
}

TEST_F(Report, TerminalFormShowsEveryCandidateAndTheReliability) {
    const testing_support::Run run = report({});
    ASSERT_EQ(run.status, 0) << run.errors;
    for (const Candidate& c : candidates()) EXPECT_NE(run.output.find(c.name + " "), std::string::npos) << c.name;
    const report::Figures figures = report::figures(table_of(candidates()));
    ASSERT_TRUE(figures.test.kr20);
    EXPECT_GT(*figures.test.kr20, 0.5) << "candidates of such different strength";
    EXPECT_NE(run.output.find(report::decimal(figures.test.kr20, 2, "")), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos);
}

// `text` as a page shows it, its markup characters escaped.
std::string as_html(const std::string& text) {
    std::string out;
    for (const char c : text) out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '"' ? "&quot;" : std::string(1, c);
    return out;
}

TEST_F(Report, PageShowsTheFlaggedQuestionsFirstLines) {
    const std::string page = (fs::path(folder_) / "report.html").string();
    const testing_support::Run run = report({"--html", page, "--material", CSTEST_MATERIAL});
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::string html = testing_support::read_file(page);
    ASSERT_NE(html.find("<svg"), std::string::npos);
    std::string error;
    const auto files = material::read_data_files(CSTEST_MATERIAL, error);
    ASSERT_TRUE(files) << error;
    int flagged = 0;
    for (const report::QuestionFigures& q : report::figures(table_of(candidates())).questions) {
        if (q.flag.empty()) continue;
        ++flagged;
        EXPECT_NE(html.find(as_html(material::first_line(*files, q.number))), std::string::npos) << "question " << q.number;
    }
    EXPECT_GT(flagged, 0) << "thirty random candidates flag some questions";
}

// Every pair of the copying screen names where both of its candidates sat: this
// machine, and the address each sat from.
TEST_F(Report, PairsNameTheMachineAndAddressOfEachCandidate) {
    const fs::path tables = fs::path(folder_) / "tables";
    const testing_support::Run run = report({"--tables", tables.string()});
    ASSERT_EQ(run.status, 0) << run.errors;
    char machine[HOST_NAME_MAX + 1] = {};
    gethostname(machine, sizeof machine - 1);
    std::istringstream pairs(testing_support::read_file((tables / "pairs.csv").string()));
    std::string row;
    std::getline(pairs, row);
    int rows = 0;
    while (std::getline(pairs, row)) {
        std::vector<std::string> cells;
        std::istringstream in(row.substr(0, row.size() - 1));  // its CR
        for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
        ASSERT_GE(cells.size(), 6u) << row;
        EXPECT_EQ(cells[1], machine) << row;
        EXPECT_EQ(cells[2], address_of(cells[0])) << row;
        EXPECT_EQ(cells[4], machine) << row;
        EXPECT_EQ(cells[5], address_of(cells[3])) << row;
        ++rows;
    }
    EXPECT_GT(rows, 0) << "thirty sittings give pairs to look at";
}

TEST_F(Report, OtherMaterialAndOpenAttemptsAreLeftOut) {
    // An attempt of the fixture's own material, finished, and one of the shipped
    // material still open: neither is a sitting of the built material's report.
    Extra extra;
    extra.args = {"--record", database(), "--candidate", "другой"};
    ASSERT_EQ(testing_support::run_program(testing_support::whole_test(), "Enter*81 Enter", "0", extra).status, 0);
    extra.args = {"--record", database(), "--candidate", "незаконченный"};
    testing_support::run_program(testing_support::data_files_in(CSTEST_MATERIAL), "Enter Enter", "0", extra);
    const testing_support::Run run = report({"--csv"});
    EXPECT_EQ(run.output, report::report_csv(report::figures(table_of(candidates()))));
}

// Candidates who sat more than once. Each first finished attempt answers question 1
// right and each retake wrong; "в" left its first attempt by Esc on question 2, so its
// next one, finished, stands for it:
//   а: right, then a retake wrong   б: right, then a retake wrong   в: (Esc), right
//   г: right                        д: right
// By each candidate's first finished attempt: five sittings, question 1 right in all
// five, facility 1; with every finished attempt: seven, five right, 5/7 = 0.714.
class Retakes : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/cstest-retakes-XXXXXX";
        folder_ = mkdtemp(pattern);
        const testing_support::Files shipped = testing_support::data_files_in(CSTEST_MATERIAL);
        const char right = testing_support::right_letter(1);
        const std::string right_first = "Enter Down*" + std::to_string(right - 'A') + " Enter Enter*79 Enter";
        const std::string wrong_first = "Enter Down*" + std::to_string((right - 'A' + 1) % 5) + " Enter Enter*79 Enter";
        const std::pair<const char*, std::string> sittings[] = {
            {"а", right_first}, {"б", right_first}, {"в", wrong_first.substr(0, wrong_first.find("Enter*79")) + "Esc"},
            {"в", right_first}, {"г", right_first}, {"д", right_first}, {"а", wrong_first}, {"б", wrong_first}};
        for (const auto& [name, keys] : sittings) {
            Extra extra;
            extra.args = {"--record", database(), "--candidate", name};
            ASSERT_EQ(testing_support::run_program(shipped, keys, "0", extra).status, 0) << name;
        }
    }
    static void TearDownTestSuite() { fs::remove_all(folder_); }
    static std::string database() { return (fs::path(folder_) / "lab.db").string(); }
    static testing_support::Run command(std::vector<std::string> args) {
        Extra extra;
        extra.args = std::move(args);
        extra.args.insert(extra.args.begin() + 1, {"--record", database()});
        return testing_support::run_program({}, "", "0", extra);
    }
    static std::string first_row(const std::string& csv) {
        const std::size_t start = csv.find("\r\n") + 2;
        return csv.substr(start, csv.find("\r\n", start) - start);
    }
    static inline std::string folder_;
};

TEST_F(Retakes, ReportTakesEachCandidatesFirstFinishedAttempt) {
    const testing_support::Run first = command({"report", "--csv"});
    ASSERT_EQ(first.status, 0) << first.errors;
    EXPECT_EQ(first_row(first.output).substr(0, 10), "1,5,1.000,");
    const testing_support::Run every = command({"report", "--csv", "--all-attempts"});
    ASSERT_EQ(every.status, 0) << every.errors;
    EXPECT_EQ(first_row(every.output).substr(0, 10), "1,7,0.714,");
    const testing_support::Run text = command({"report"});
    std::string flowing;
    for (const char c : text.output) flowing += c == '\n' ? ' ' : c;
    EXPECT_NE(flowing.find("Учтена первая законченная попытка каждого кандидата; повторных не учтено: 2"), std::string::npos)
        << text.output;
}

// Every attempt is listed, numbered among its candidate's, with how it ended.
TEST_F(Retakes, ResultsNumberEachCandidatesAttempts) {
    const testing_support::Run run = command({"results", "--csv"});
    ASSERT_EQ(run.status, 0) << run.errors;
    std::vector<std::string> starts;
    for (std::size_t at = run.output.find("\r\n"); at + 2 < run.output.size(); at = run.output.find("\r\n", at + 2)) {
        const std::string line = run.output.substr(at + 2, run.output.find("\r\n", at + 2) - at - 2);
        const std::size_t ending = line.find("Z,", line.find("Z,") + 2) + 2;
        starts.push_back(line.substr(0, line.find(',', line.find(',') + 1)) + " " +
                         line.substr(ending, line.find(',', ending) - ending));
    }
    EXPECT_EQ(starts, (std::vector<std::string>{"а,1 finished", "б,1 finished", "в,1 left", "в,2 finished", "г,1 finished",
                                                "д,1 finished", "а,2 finished", "б,2 finished"}));
}

// --tables writes each table as a CSV file of its own, and nothing on standard output.
TEST_F(Retakes, TablesAreFilesOfTheirOwn) {
    const fs::path tables = fs::path(folder_) / "tables";
    const testing_support::Run run = command({"report", "--tables", tables.string()});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, "");
    const std::pair<const char*, const char*> headers[] = {
        {"questions.csv", "question,sittings,answered,facility,discrimination,efficiency,upper_lower,right,scores,"},
        {"distractors.csv", "question,letter,scores,share,upper,lower,point_biserial,not_working\r\n"},
        {"test.csv", "figure,value\r\nsittings,5\r\n"},
        {"pairs.csv", "source,source_machine,source_address,copier,"}};
    for (const auto& [name, header] : headers) {
        const std::string csv = testing_support::read_file((tables / name).string());
        EXPECT_EQ(csv.rfind(header, 0), 0u) << name << ":\n" << csv.substr(0, 200);
    }
    const std::string distractors = testing_support::read_file((tables / "distractors.csv").string());
    EXPECT_EQ(std::count(distractors.begin(), distractors.end(), '\n'), 1 + 80 * 5) << "a row a question and letter";
}

}  // namespace
