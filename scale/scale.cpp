/*
 * Looks up a grade's Russian word in a fixed table.
 */
#include "scale.h"

namespace scale {

const char* grade_word(std::size_t grade) {
    static constexpr std::array<const char*, kGrades> kWords = {
        "очень плохо", "плохо", "посредственно", "неплохо", "хорошо", "очень хорошо", "отлично"};
    // Grade 7 or above is clamped to index 6, the last word.
    return kWords[grade < kGrades ? grade : kGrades - 1];
}

}  // namespace scale
