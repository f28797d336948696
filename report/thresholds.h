// The report's thresholds, named once for the figures that apply them and the forms
// that explain them in words. Each says where it comes from.
#pragma once

namespace report {

// Below this many sittings the figures of the questions and of the test are noise:
// they are not worked out at all.
inline constexpr int kFewestSittings = 5;
// Below this many the figures are worked out, and said to be unstable, as the usual
// item-analysis tools say.
inline constexpr int kStableSittings = 30;

// The upper and lower groups: this share of the sittings each, by number right.
inline constexpr int kGroupPercent = 27;
// The score groups of the trace lines: the sittings by number right, in equal fifths.
inline constexpr int kTraceGroups = 5;

// A question's flag: under this facility it is hard, over this one easy.
inline constexpr double kHardBelow = 0.2;
inline constexpr double kEasyAbove = 0.9;
// Under this corrected item-rest correlation it does not tell the strong from the weak.
inline constexpr double kWeakBelow = 0.15;
// A distractor chosen by fewer than this share of those who answered does not work;
// judged only among this many answers or more, as fewer make any share a guess.
inline constexpr double kWorkingDistractorShare = 0.05;
inline constexpr int kAnswersToJudgeLetters = 20;

// KR-20's bands: at or above the first it is satisfactory, under the second not.
inline constexpr double kReliableFrom = 0.75;
inline constexpr double kUnreliableBelow = 0.64;
// The confidence of KR-20's interval.
inline constexpr double kReliabilityConfidence = 0.95;

// The copying screen: a pair is flagged where its K index is below this share divided
// by the number of ordered pairs screened (Bonferroni), so that among candidates who
// work alone, a sitting flags any pair at all with at most this probability.
inline constexpr double kCopyingFalseAlarm = 0.05;
// The copier's comparison group: those with the same number wrong, widened by one wrong
// answer either side at a time until it holds at least this many others.
inline constexpr int kComparisonGroup = 10;
// Beside the flagged pairs, the most unusual ones shown.
inline constexpr int kUnusualPairs = 20;

// The report's first screen names this many questions whose key to check, each with its
// reason, the worst first; the others it lists by number, so that the screen stays one.
inline constexpr int kKeysNamedFirst = 3;

// The scale: each three raw points are worth 20 scaled points.
inline constexpr double kScaledPerRaw = 20.0 / 3.0;

}  // namespace report
