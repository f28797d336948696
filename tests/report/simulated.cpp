#include "simulated.h"

#include <array>
#include <cmath>
#include <random>

#include "scale.h"

namespace report_test {
namespace {

// A question: its key, its difficulty, and how strongly each letter draws those who
// do not know the answer.
struct Question {
    char key = 'A';
    double difficulty = 0;
    std::array<double, report::kLetters> attraction{};
};

// The chance of a right answer: a logistic curve in ability less difficulty, above a
// floor of one in five for a guess.
double chance_right(double ability, double difficulty) {
    return 0.2 + 0.8 / (1 + std::exp(-1.7 * (ability - difficulty)));
}

}  // namespace

report::AnswerTable simulate(const Simulation& simulation) {
    std::mt19937 random(simulation.seed);
    std::normal_distribution<double> normal(0, 1);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<Question> questions(static_cast<std::size_t>(simulation.questions));
    report::AnswerTable table;
    for (std::size_t n = 0; n < questions.size(); ++n) {
        Question& q = questions[n];
        q.key = n < simulation.key.size()
                    ? simulation.key[n]
                    : static_cast<char>('A' + static_cast<int>(unit(random) * report::kLetters) % report::kLetters);
        q.difficulty = normal(random);
        for (double& a : q.attraction) a = 0.3 + 1.7 * unit(random);
        table.key += q.key;
    }
    for (int c = 1; c <= simulation.candidates; ++c) {
        const double ability = normal(random);
        report::Sitting sitting;
        sitting.candidate = "c" + std::to_string(c);
        int right = 0;
        for (std::size_t n = 0; n < questions.size(); ++n) {
            const Question& q = questions[n];
            char letter = q.key;
            if (unit(random) >= chance_right(ability, q.difficulty)) {
                std::array<double, report::kLetters> weights = q.attraction;
                weights[static_cast<std::size_t>(q.key - 'A')] = 0;
                std::discrete_distribution<int> wrong(weights.begin(), weights.end());
                letter = static_cast<char>('A' + wrong(random));
            }
            right += letter == q.key;
            sitting.letters[static_cast<int>(n) + 1] = letter;
        }
        const int wrong = simulation.questions - right;
        sitting.score = scale::scaled_score(scale::raw_score(right, wrong));
        sitting.grade = scale::grade_word(scale::grade_of(sitting.score));
        table.sittings.push_back(std::move(sitting));
    }
    return table;
}

}  // namespace report_test
