// getch and kbhit over the scripted keyboard: extended keys as two codes, and kbhit
// neither waiting nor taking a key.
#include <gtest/gtest.h>

#include <stdexcept>

#include "backend.h"
#include "console"
#include "headless.h"

namespace {

// A script of keys is set up, then getch and kbhit are called and checked one code at a time. X
// plus a code in the script is an extended key, which takes two getch calls to read. Asking for a
// key after the last one ends in an exception, so the test goes on instead of waiting.
constexpr int X = console::key::kEvent;

struct ScriptEnded : std::runtime_error {
    explicit ScriptEnded(int s) : std::runtime_error("ended"), status(s) {}
    int status;
};

void script(std::vector<int> keys) {
    console::reset_console();
    console::headless::Script script;
    script.keys = std::move(keys);
    // Throwing unwinds out of getch into the test, with the status that is compared with
    // kOutOfKeys.
    script.on_end = [](int status) { throw ScriptEnded(status); };
    console::headless::configure(std::move(script));
}

TEST(Keyboard, ExtendedKeyArrivesAsZeroThenItsCode) {
    script({X + 81, 13, X + 72});
    EXPECT_EQ(getch(), 0);
    EXPECT_EQ(getch(), 81);
    EXPECT_EQ(getch(), 13);
    EXPECT_EQ(getch(), 0);
    EXPECT_EQ(getch(), 72);
}

TEST(Keyboard, KbhitTellsWithoutTakingAndNeverWaits) {
    script({'a', X + 80});
    EXPECT_EQ(kbhit(), 1);
    EXPECT_EQ(kbhit(), 1);
    EXPECT_EQ(getch(), 'a');
    EXPECT_EQ(getch(), 0);
    EXPECT_EQ(kbhit(), 1) << "the second code of an extended key waits";
    EXPECT_EQ(getch(), 80);
    EXPECT_EQ(kbhit(), 0) << "nothing left: kbhit answers at once";
    try {
        getch();
        FAIL() << "getch returned with no key";
    } catch (const ScriptEnded& end) {
        EXPECT_EQ(end.status, console::headless::kOutOfKeys);
    }
}

}  // namespace
