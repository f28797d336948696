// The proof sheet's own choices: which questions a list names, which views of a
// question are shown, the notes beside them, and what the page lets through.
#include "proof.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The same struct serves accepted and refused lists. An accepted case leaves `says` empty because
// only the refusal branch reads it.
struct ListCase {
    const char* list;
    std::vector<int> numbers;  // empty: refused
    const char* says = "";
};

// GoogleTest finds this by argument-dependent lookup when it prints the parameter. The quotes keep
// the empty list visible in a failure message.
void PrintTo(const ListCase& c, std::ostream* os) { *os << '"' << c.list << '"'; }

class QuestionList : public ::testing::TestWithParam<ListCase> {};

// Numbers keep the order in which the list first names them, unsorted: "3,1-3,80" gives 3, then 1
// and 2 from the range, whose 3 is already taken, then 80.
TEST_P(QuestionList, NamesTheQuestionsOnceInOrderOrIsRefused) {
    const ListCase& c = GetParam();
    std::string error;
    const auto numbers = proof::parse_questions(c.list, error);
    if (c.numbers.empty()) {
        EXPECT_FALSE(numbers);
        // `says` need only occur somewhere in the error, so the rest of the wording may change
        // without breaking the case.
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    } else {
        // Must stop the test here: the next line dereferences the result, which holds no value
        // after a refusal.
        ASSERT_TRUE(numbers) << error;
        EXPECT_EQ(*numbers, c.numbers);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, QuestionList,
    ::testing::Values(ListCase{"45", {45}}, ListCase{"1-3,45", {1, 2, 3, 45}}, ListCase{"3,1-3,80", {3, 1, 2, 80}},
                      ListCase{"0", {}, "нет вопроса 0"}, ListCase{"79-81", {}, "нет вопроса 81"},
                      ListCase{"5-2", {}, "не понят"}, ListCase{"1,,2", {}, "\"1,,2\" не понят"}, ListCase{"x", {}, "не понят"},
                      ListCase{"", {}, "пуст"}));

struct TopsCase {
    int lines;
    bool picture;
    std::vector<int> tops;
};

class Views : public ::testing::TestWithParam<TopsCase> {};

// A view a screenful further down while lines stay hidden, the last one ending at the
// last line; a picture's view is 20 rows, a text's 19 lines.
TEST_P(Views, ShowEveryLineOnceAScreenfulAtATime) {
    const TopsCase& c = GetParam();
    EXPECT_EQ(proof::view_tops(c.lines, c.picture), c.tops);
}

// Tops count from 0. A text of 41 lines steps 0, 19, and then stops at 41 - 19 = 22 instead of 38,
// so its last view repeats some lines; 38 lines divide evenly into 0 and 19.
INSTANTIATE_TEST_SUITE_P(Tops, Views,
                         ::testing::Values(TopsCase{1, false, {0}}, TopsCase{19, false, {0}}, TopsCase{21, false, {0, 2}},
                                           TopsCase{38, false, {0, 19}}, TopsCase{41, false, {0, 19, 22}},
                                           TopsCase{59, false, {0, 19, 38, 40}}, TopsCase{48, true, {0, 20, 28}},
                                           TopsCase{30, true, {0, 10}}));

// Entries are indexed by the question number itself, and two notes for question 4 keep their order
// in the input although another question's note stands between them.
TEST(Notes, AreGivenToTheirQuestions) {
    const auto notes = proof::notes_by_question("4: длинный текст\n80: ещё\n4: вторая\nмусор\n81: нет такого\n");
    EXPECT_EQ(notes[4], (std::vector<std::string>{"длинный текст", "вторая"}));
    EXPECT_EQ(notes[80], std::vector<std::string>{"ещё"});
    EXPECT_TRUE(notes[5].empty());
}

TEST(Page, EscapesTextAndFetchesNothing) {
    proof::QuestionProof question;
    question.number = 7;
    question.right = 'C';
    question.lines = 1;
    question.notes = {"<script>alert(1)</script> & \"x\""};
    proof::View view;
    view.first = view.last = 1;
    view.cells[0][0] = {'<', 0x1E};
    question.views.push_back(view);
    const std::string page = proof::html_page({question}, "Проверка");
    // Searches the whole page, so the test also fails if the page gains a plain script element of
    // its own.
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;x&quot;"), std::string::npos);
    EXPECT_NE(page.find(">&lt;"), std::string::npos) << "a cell's glyph is escaped too";
    // Only href values starting with http are barred, which leaves room for the in-page link to
    // #q7 expected below.
    for (const char* fetch : {"src=", "href=\"http", "url(", "@import"}) EXPECT_EQ(page.find(fetch), std::string::npos) << fetch;
    EXPECT_NE(page.find("href=\"#q7\""), std::string::npos);
    EXPECT_NE(page.find("правильный ответ C"), std::string::npos);
}

}  // namespace
