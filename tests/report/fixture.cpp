/*
 * Builds answer tables in memory from strings of one letter a question: sitting() reads one
 * string, and table() and hand_table() append its results in order to a table holding just the
 * key.
 */
#include "fixture.h"

namespace report_test {

report::Sitting sitting(const std::string& letters, int score, const std::string& name) {
    report::Sitting s;
    s.candidate = name;
    s.score = score;
    s.grade = "удовлетворительно";
    // A '-' leaves no entry at all: "BB-" stores 1 and 2, and question 3 is absent.
    for (std::size_t q = 0; q < letters.size(); ++q)
        if (letters[q] != '-') s.letters[static_cast<int>(q) + 1] = letters[q];
    return s;
}

report::AnswerTable table(const std::string& key, const std::vector<std::string>& letters) {
    report::AnswerTable out{key, {}, {}};
    // These share the default name and score; tests needing distinct candidates set them
    // afterwards.
    for (const std::string& line : letters) out.sittings.push_back(sitting(line));
    return out;
}

report::AnswerTable hand_table() {
    struct Line {
        const char *name, *letters;
        int score, seconds;
        const char* grade;
    };
    const Line lines[] = {{"Аня", "ABC", 900, 10259, "отлично"}, {"Борис", "ABD", 720, 119, "хорошо"},
                          {"Вера", "ACC", 700, 3600, "хорошо"},  {"Глеб", "BB-", 560, 3600, "удовлетворительно"},
                          {"Дина", "ADE", 540, 3600, "удовлетворительно"}, {"Егор", "C--", 460, 3600, "неудовлетворительно"}};
    constexpr std::int64_t kStarted = 1766295569;  // 2025-12-21T05:39:29Z
    report::AnswerTable out{"ABC", {}, {}};
    for (const Line& line : lines) {
        out.sittings.push_back(sitting(line.letters, line.score, line.name));
        out.sittings.back().grade = line.grade;
        out.sittings.back().started = kStarted;
        // 10259 s is 170 min 59 s and 119 s is 1 min 59 s, so rounding minutes up would show.
        out.sittings.back().ended = kStarted + line.seconds;
    }
    return out;
}

}  // namespace report_test
