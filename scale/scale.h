// The test's scale: the raw score from the numbers right and wrong, the score on the
// 1000-point scale, and its grade. Named once for the test's end screen and for every
// list and report that scores an attempt again (after a key is amended, say).
#pragma once

#include <array>
#include <cstddef>

namespace scale {

// A wrong answer costs a quarter point, truncated toward zero: three cost nothing.
constexpr int raw_score(int right, int wrong) { return right - wrong / 4; }

// Each three raw points are worth 20, and a multiple of three scores 10 more than the
// two raw scores above it (78 gives 980, 79 and 80 give 970): the uneven steps are meant.
constexpr int scaled_score(int raw) { return raw % 3 != 0 ? (raw / 3) * 20 + 450 : (raw / 3) * 20 + 460; }

inline constexpr std::size_t kGrades = 7;
// The lowest score of each grade but the first, in order of rising score.
inline constexpr std::array<int, kGrades - 1> kGradeFloors = {520, 570, 620, 700, 780, 830};
// The grade's words in UTF-8, grade 0 to kGrades - 1. Kept in a source of their own:
// the test's units are compiled to code page 866, which would turn literals in this
// header into other bytes there.
const char* grade_word(std::size_t grade);

// The grade of a score: 0 for the lowest, kGrades - 1 for the highest.
constexpr std::size_t grade_of(int score) {
    std::size_t grade = 0;
    while (grade < kGradeFloors.size() && score >= kGradeFloors[grade]) ++grade;
    return grade;
}

}  // namespace scale
