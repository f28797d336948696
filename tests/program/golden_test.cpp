// The program's main screens, compared whole with the golden screens in tests/golden/.
// After a deliberate change to a screen, scripts/update-golden rewrites them, and the
// diff shows what changed.
#include <gtest/gtest.h>

#include <string>

#include "format.h"
#include "program.h"

namespace {

using testing_support::cp866;
using testing_support::Files;
using testing_support::run_program;

// A short question, a long one that needs PgDn, and the shipped pictures.
Files fixture() {
    std::string questions = "Какой из алгоритмов сортировки устойчив?\n"
                            "(Устойчивый не меняет порядок равных ключей.)\nE\n";
    for (int line = 1; line <= 30; ++line)
        questions += "Строка " + std::to_string(line) + " длинного вопроса: листинг, таблица или рисунок\n";
    questions += "E\n";
    std::string answers = "Быстрая сортировка\nПирамидальная сортировка\nСортировка слиянием\n"
                          "Сортировка выбором\nНи один из перечисленных\n";
    for (int n = 2; n <= format::kQuestions; ++n)
        for (char letter = 'A'; letter <= 'E'; ++letter)
            answers += std::string("Ответ ") + letter + " на вопрос " + std::to_string(n) + "\n";
    Files files = testing_support::data_files_in(CSTEST_MATERIAL);
    files["question.txt"] = cp866(questions);
    files["answer.txt"] = cp866(answers);
    return files;
}

struct GoldenCase {
    const char* name;
    const char* keys;  // the golden screen is the one the program waits on after them
    const char* clock;
    bool without_question_file = false;
};

void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, ScreenIsAsSaved) {
    const GoldenCase& c = GetParam();
    Files files = fixture();
    if (c.without_question_file) files.erase("question.txt");
    const auto run = run_program(files, c.keys, c.clock);
    ASSERT_FALSE(run.frames.empty());
    testing_support::expect_golden(run.last(), c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, Golden,
    ::testing::Values(GoldenCase{"introduction", "", "0"},
                      GoldenCase{"exam_screen", "Enter", "0", true},
                      GoldenCase{"question", "Enter Down Down", "0"},
                      GoldenCase{"long_question_scrolled", "Enter Enter PgDn*5", "0 65"},
                      GoldenCase{"picture_45", "Enter*45 PgDn*28 Up", "0 60"},
                      GoldenCase{"picture_46", "Enter*46 PgDn*3", "0 60"},
                      GoldenCase{"end_screen", "Enter Down Down Enter Enter", "0 65 10200"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
