// The colours of the test's screens, by what they show: one table for the program
// and its tests.
#pragma once

#include "codes.h"

struct Role {
    console::Colour background, text;
    constexpr int attribute() const { return console::attribute(background, text); }
};

namespace role {
using namespace console;
inline constexpr Role kIntroduction{kLightGrey, kBlack};
// Start-up messages and the score are written in the question window's colours.
inline constexpr Role kQuestionText{kBlue, kYellow};
inline constexpr Role kEndScreen = kQuestionText;
// White as a background shows as light grey: only its low three bits count.
inline constexpr Role kTimeLabel{kWhite, kBlue};
inline constexpr Role kMinutes{kWhite, kRed};
inline constexpr Role kNumberLabel{kCyan, kBlue};
inline constexpr Role kNumber{kCyan, kYellow};
inline constexpr Role kKeyName{kMagenta, kBlack};
inline constexpr Role kKeyHelp{kMagenta, kBlue};
inline constexpr Role kAnswers{kLightGrey, kBlack};
inline constexpr Role kMarker{kRed, kLightGrey};
}  // namespace role
