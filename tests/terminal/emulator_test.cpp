// The real program on a pseudo-terminal whose other end is a terminal emulator
// (libvterm): the emulator must show exactly the screens of the same program on the
// scripted console, and the program must ask the terminal nothing, whose answer an
// early end would leave to the shell.
#include <gtest/gtest.h>

#ifdef CSTEST_HAVE_VTERM

#include <string>

#include "program.h"
#include "pseudo_terminal.h"
#include "vterm_screen.h"

namespace {

using testing_support::Frame;

const std::string kProgram = CSTEST;
const std::string kMaterial = MATERIAL_DIR;
constexpr int kQuietMs = 40;  // a frame has been drawn once the program is silent this long

// The classic colour order (blue first) against the terminal's (red first).
constexpr int kAnsiOfClassic[8] = {0, 4, 2, 6, 1, 5, 3, 7};

class EmulatorSession {
public:
    explicit EmulatorSession(const std::string& term)
        : pty_([&] { testing_support::run_program_in(kProgram, kMaterial, term); }) {}

    // Shows the emulator what the program writes until it has been silent a while.
    void take_output(int first_ms = 2000) { emulator_.write(pty_.read_until_quiet(first_ms, kQuietMs).bytes); }

    // Each key by itself, each frame drawn before the next key, as a candidate types.
    void press(const std::string& key, int times = 1) {
        for (int i = 0; i < times; ++i) {
            pty_.send(key);
            take_output();
        }
    }

    const std::string& answers() const { return emulator_.answers(); }

    void expect_shows(const Frame& frame) const {
        for (int y = 1; y <= 25; ++y) {
            std::string row;
            for (int x = 1; x <= 80; ++x) {
                const testing_support::VtermScreen::Cell cell = emulator_.at(y - 1, x - 1);
                row += cell.glyph;
                ASSERT_EQ(cell.bg, kAnsiOfClassic[(frame.attr(x, y) >> 4) & 7]) << "background at " << x << "," << y;
            }
            std::string wanted = frame.text(y);
            for (std::size_t at; (at = wanted.find("\u00A0")) != std::string::npos;) wanted.replace(at, 2, 1, ' ');
            ASSERT_EQ(row, wanted) << "row " << y;
        }
        EXPECT_EQ(emulator_.cursor_col(), frame.cursor_x - 1);
        EXPECT_EQ(emulator_.cursor_row(), frame.cursor_y - 1);
    }

private:
    testing_support::VtermScreen emulator_;
    testing_support::Pty pty_;
};

constexpr const char* kEnter = "\r";
constexpr const char* kPgDn = "\x1b[6~";
constexpr const char* kPgUp = "\x1b[5~";

class Emulator : public ::testing::TestWithParam<const char*> {};

// Pages through a code listing and a picture beside the side boxes.
TEST_P(Emulator, ShowsThePagesExactlyAndIsAskedNothing) {
    EmulatorSession session(GetParam());
    session.take_output(10000);  // the first screen, after start-up
    const testing_support::Files files = testing_support::data_files_in(kMaterial);

    session.press(kEnter, 4);  // the introduction and three questions: a long listing
    session.press(kPgDn, 3);
    session.press(kPgUp);
    ASSERT_NO_FATAL_FAILURE(session.expect_shows(testing_support::run_program(files, "Enter*4 PgDn*3 PgUp").last()));

    session.press(kEnter, 41);  // on to the first picture
    session.press(kPgDn, 2);
    session.press(kPgUp);
    ASSERT_NO_FATAL_FAILURE(session.expect_shows(testing_support::run_program(files, "Enter*45 PgDn*2 PgUp").last()));

    EXPECT_EQ(session.answers(), "") << "the program asked the terminal something";
}

INSTANTIATE_TEST_SUITE_P(Terminal, Emulator, ::testing::Values("xterm-256color", "tmux-256color"), [](const auto& test) {
    std::string name = test.param;
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
});

}  // namespace

#else

TEST(Emulator, NeedsLibvterm) { GTEST_SKIP() << "libvterm is not installed (Debian: libvterm-dev): not checked"; }

#endif
