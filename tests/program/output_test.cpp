// What the commands write: never over a file they read, whatever the path's spelling;
// a file replaced only once its successor is whole; and a failed write, on a file or
// on standard output, said with its cause and status 1.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "program.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Extra;
using testing_support::read_file;

// A lab's folder: the shipped data files, a record made by a real run and read once
// (so that the journal files a reader leaves beside it are there already), an empty
// record, an earlier page, a link to the record, and a proof's folder whose first
// file is a link to a data file.
class Lab {
public:
    Lab() {
        const testing_support::Files shipped = testing_support::data_files_in(CSTEST_MATERIAL);
        for (const auto& [name, contents] : shipped) std::ofstream(folder_.file(name), std::ios::binary) << contents;
        Extra extra;
        extra.args = {"--record", database(), "--candidate", "ivanov"};
        if (testing_support::run_program(shipped, "Enter Enter Esc", "0", extra).status != 0)
            throw std::runtime_error("the lab's record was not made");
        extra.args = {"results", "--record", database()};
        if (testing_support::run_program({}, "", "0", extra).status != 0) throw std::runtime_error("the lab's record was not read");
        std::ofstream(folder_.file("page.html")) << kEarlierPage;
        std::ofstream(folder_.file("empty.db")).flush();
        fs::create_symlink(database(), folder_.file("link.html"));
        fs::create_directory(folder_.file("sheet"));
        fs::create_symlink(folder_.file("question.txt"), folder_.file("sheet/01.txt"));
    }
    std::string database() const { return folder_.file("lab.db"); }
    const std::string& path() const { return folder_.path(); }
    // Every file in the folder and below: a link's name and target, a file's name, size
    // and a hash of its contents.
    std::vector<std::string> contents() const {
        std::vector<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder_.path())) {
            const std::string name = fs::relative(entry.path(), folder_.path()).string();
            if (entry.is_symlink()) {
                files.push_back(name + " -> " + fs::read_symlink(entry.path()).string());
            } else if (entry.is_regular_file()) {
                const std::string bytes = read_file(entry.path().string());
                files.push_back(name + " " + std::to_string(bytes.size()) + " " + std::to_string(std::hash<std::string>{}(bytes)));
            }
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    static constexpr const char* kEarlierPage = "<p>the earlier page</p>";

private:
    testing_support::TempFolder folder_;
};

struct OutputCase {
    const char* name;
    std::vector<std::string> args;  // {lab} stands for the lab's folder, {lab-name} for its name
    int status;
    std::vector<std::string> says;  // parts of standard error, with {lab} and {lab-name}
    long size_limit = 0;
    const char* standard_output = "";  // where standard output goes, with {lab}
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

std::string replaced(std::string text, const std::string& token, const std::string& by) {
    for (std::size_t at; (at = text.find(token)) != std::string::npos;) text.replace(at, token.size(), by);
    return text;
}

std::string in_lab(const std::string& text, const Lab& lab) {
    return replaced(replaced(text, "{lab-name}", fs::path(lab.path()).filename().string()), "{lab}", lab.path());
}

class Outputs : public ::testing::TestWithParam<OutputCase> {};

TEST_P(Outputs, LeaveWhatTheyReadAndWhatTheyFailToReplace) {
    const OutputCase& c = GetParam();
    const Lab lab;
    const auto before = lab.contents();
    Extra extra;
    for (const std::string& arg : c.args) extra.args.push_back(in_lab(arg, lab));
    extra.file_size_limit = c.size_limit;
    extra.standard_output = in_lab(c.standard_output, lab);
    const auto run = testing_support::run_program({}, "", "0", extra);
    EXPECT_EQ(run.status, c.status);
    for (const std::string& part : c.says) EXPECT_NE(run.errors.find(in_lab(part, lab)), std::string::npos) << run.errors;
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    EXPECT_EQ(lab.contents(), before) << "a file of the lab was changed, or a temporary one left";
}

const char* const kNotOver = "команда не пишет поверх того, что читает";
const char* const kFull = "стандартный вывод: нельзя записать: диск заполнен";

INSTANTIATE_TEST_SUITE_P(
    FilesInUse, Outputs,
    ::testing::Values(
        OutputCase{"the_record", {"report", "--record", "{lab}/lab.db", "--html", "{lab}/../{lab-name}/lab.db"}, 1,
                   {"{lab}/../{lab-name}/lab.db — это запись попыток {lab}/lab.db", kNotOver}},
        OutputCase{"the_record_through_a_link", {"report", "--record", "{lab}/lab.db", "--html", "{lab}/link.html"}, 1,
                   {"{lab}/link.html — это запись попыток {lab}/lab.db", kNotOver}},
        OutputCase{"its_write_ahead_log", {"report", "--record", "{lab}/lab.db", "--html", "{lab}/lab.db-wal"}, 1,
                   {"{lab}/lab.db-wal — это файл записи попыток {lab}/lab.db:", kNotOver}},
        OutputCase{"its_shared_memory", {"report", "--record", "{lab}/lab.db", "--html", "{lab}/lab.db-shm"}, 1,
                   {"{lab}/lab.db-shm — это файл записи попыток {lab}/lab.db:", kNotOver}},
        OutputCase{"its_journal", {"report", "--record", "{lab}/lab.db", "--html", "{lab}/lab.db-journal"}, 1,
                   {"{lab}/lab.db-journal — это файл записи попыток {lab}/lab.db:", kNotOver}},
        OutputCase{"its_lock", {"report", "--record", "{lab}/lab.db", "--html", "{lab}/lab.db-lock"}, 1,
                   {"{lab}/lab.db-lock — это файл записи попыток {lab}/lab.db:", kNotOver}},
        OutputCase{"a_data_file_of_the_proof", {"proof", "--material", "{lab}", "--html", "{lab}/question.txt", "1"}, 1,
                   {"{lab}/question.txt — это файл вопросов {lab}/question.txt", kNotOver}},
        OutputCase{"a_data_file_of_the_proofs_text", {"proof", "--material", "{lab}", "--text", "{lab}", "--html", "{lab}/answer.txt", "1"},
                   1, {"{lab}/answer.txt — это файл вопросов", kNotOver}},
        OutputCase{"a_proofs_text_file_that_is_a_data_file", {"proof", "--material", "{lab}", "--text", "{lab}/sheet", "1-2"},
                   1, {"{lab}/sheet/01.txt — это файл вопросов {lab}/question.txt", kNotOver}},
        OutputCase{"a_data_file_of_the_report",
                   {"report", "--record", "{lab}/lab.db", "--material", "{lab}", "--html", "{lab}/q45_46.txt"}, 1,
                   {"{lab}/q45_46.txt — это файл вопросов", kNotOver}},
        OutputCase{"standard_output_appending_to_the_record", {"results", "--record", "{lab}/lab.db"}, 1,
                   {"стандартный вывод — это запись попыток {lab}/lab.db", kNotOver}, 0, "{lab}/lab.db"}));

INSTANTIATE_TEST_SUITE_P(
    WriteErrors, Outputs,
    ::testing::Values(
        // SQLite writes beside a record in WAL mode as it reads it, which the limit
        // would stop before the page is written: the empty record has no such files.
        OutputCase{"page_past_a_size_limit", {"report", "--record", "{lab}/empty.db", "--html", "{lab}/page.html"}, 1,
                   {"{lab}/page.html: нельзя записать: файл больше разрешённого размера"}, 1000},
        OutputCase{"proof_past_a_size_limit", {"proof", "--material", "{lab}", "--html", "{lab}/page.html", "1"}, 1,
                   {"{lab}/page.html: нельзя записать: файл больше разрешённого размера"}, 1000},
        OutputCase{"results_on_a_full_device", {"results", "--record", "{lab}/lab.db", "--csv"}, 1, {"cstest results: ", kFull},
                   0, "/dev/full"},
        OutputCase{"answers_on_a_full_device", {"answers", "--record", "{lab}/lab.db"}, 1, {"cstest answers: ", kFull}, 0,
                   "/dev/full"},
        OutputCase{"report_page_on_a_full_device", {"report", "--record", "{lab}/lab.db", "--html", "-"}, 1,
                   {"cstest report: ", kFull}, 0, "/dev/full"},
        OutputCase{"proof_page_on_a_full_device", {"proof", "--material", "{lab}", "--html", "-", "1"}, 1,
                   {"cstest proof: ", kFull}, 0, "/dev/full"},
        OutputCase{"help_on_a_full_device", {"--help"}, 1, {"cstest: ", kFull}, 0, "/dev/full"}));

}  // namespace
