// The item-writing check: the cues by which a candidate who knows nothing of the
// subject can still tell a question's right answer, found by rule in one question's
// text. Pure: a parsed question in, the cues out; the generator reads the files and
// says where.
//
// A cue that names options "picks" them; one that names none (a negative stem,
// absolute words in the wrong answers only) picks nothing. material/README.md says
// how each cue is found, and why the order of Cue is their order of strength.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format.h"

namespace check {

inline constexpr std::size_t kOptions = format::kAnswers;

struct Line {
    std::size_t number = 0;  // in the source file
    std::u32string text;
};

struct Question {
    std::vector<Line> stem;  // the text before the options: a picture's text layer
    std::array<Line, kOptions> options;
    std::size_t key = 0;  // the right option, 0 for A
};

// Strongest first: where two cues pick different options, the one declared earlier
// is the one a test-wise candidate follows. The last two never pick an option.
enum class Cue {
    ascending,    // numbers in ascending order but for the option out of place
    parts,        // the most common value of each part rebuilds an option
    bracket,      // an option with two others at the same ratio below and above it
    mirror,       // two options that mirror each other
    centre,       // the option with the most in common with the other four
    clang,        // the stem's words repeated in one option only
    longest,      // the option whose length stands apart above the others'
    shortest,     // the option whose length stands apart below the others'
    all_or_none,  // "all of the above", "none of the above"
    median,       // the median of numeric options
    negative,     // a negative stem not written in capitals
    absolute,     // absolute words in wrong options only
};
inline constexpr std::array kCues = {Cue::ascending, Cue::parts,    Cue::bracket,     Cue::mirror,
                                     Cue::centre,    Cue::clang,    Cue::longest,     Cue::shortest,
                                     Cue::all_or_none, Cue::median, Cue::negative,    Cue::absolute};

using Picks = std::bitset<kOptions>;

struct Finding {
    Cue cue;
    Picks picks;                        // none for a cue that names no option
    std::size_t line = 0;               // where in the source it is seen
    std::vector<std::u32string> words;  // the words behind it, where it has any
};

// The cues of one question, each at most once, strongest first.
std::vector<Finding> find_cues(const Question& question);

// Whether the options have an order of their own that a different order would hide:
// numbers in one unit (at most one odd one out), listed in ascending order.
bool keeps_its_order(const Question& question);

// The cue's name in messages and in the lines that accept it (UTF-8).
std::string_view name(Cue cue);
std::optional<Cue> cue_named(std::u32string_view name);

// Whether the material's rules forbid the cue whatever it picks: a question with it
// is reported even when it points at a wrong answer or at none.
bool breaks_rule(Cue cue);

// Whether the finding is reported: it picks the key, or it breaks a rule.
bool reported(const Finding& finding, std::size_t key);

// "центр: у ответа C больше всего общего с остальными, и это ключ" and the like.
std::string describe(const Finding& finding, std::size_t key);

// An author's line that keeps one cue of one question, with the reason.
struct Acceptance {
    Cue cue;
    std::string reason;  // UTF-8
    std::size_t line = 0;
};

struct Verdict {
    Finding finding;
    bool reported = false;
    std::optional<std::string> accepted;  // the reason, where an author accepted it
};

struct Review {
    std::vector<Verdict> verdicts;    // every cue found, strongest first
    std::vector<Acceptance> unused;  // accepted cues the question does not have
};

Review review(const Question& question, const std::vector<Acceptance>& accepted);

// What an author must act on: a reported cue nobody accepted.
bool open(const Verdict& verdict);

}  // namespace check
