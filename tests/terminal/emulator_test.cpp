// The real program on a pseudo-terminal whose other end is a terminal emulator
// (libvterm) that answers what the program asks, as xterm does, or stays silent, as
// many emulators of that name do. Either way the emulator must show exactly the
// screens of the same program on the scripted console.
#include <gtest/gtest.h>

#ifdef CSTEST_HAVE_VTERM

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "cp866.h"
#include "program.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Frame;

const std::string kProgram = CSTEST;
const fs::path kMaterial = MATERIAL_DIR;
constexpr int kQuietMs = 40;  // a frame has been drawn once the program is silent this long

// The classic colour order (blue first) against the terminal's (red first).
constexpr int kAnsiOfClassic[8] = {0, 4, 2, 6, 1, 5, 3, 7};

class EmulatorSession {
public:
    EmulatorSession(const char* term, bool answers) : answers_(answers), vt_(vterm_new(25, 80)) {
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_reset(screen_, 1);
        vterm_output_set_callback(
            vt_,
            [](const char* bytes, std::size_t size, void* self) {
                auto* session = static_cast<EmulatorSession*>(self);
                if (session->answers_) session->send(std::string(bytes, size));
            },
            this);
        winsize size{};
        size.ws_col = 80;
        size.ws_row = 25;
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            if (chdir(kMaterial.c_str()) != 0) _exit(127);
            setenv("TERM", term, 1);
            setenv("LC_ALL", "C.UTF-8", 1);
            unsetenv("NO_COLOR");
            unsetenv("ESCDELAY");
            execl(kProgram.c_str(), kProgram.c_str(), "--no-record", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~EmulatorSession() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
        vterm_free(vt_);
    }
    EmulatorSession(const EmulatorSession&) = delete;
    EmulatorSession& operator=(const EmulatorSession&) = delete;

    bool started() const { return pid_ > 0; }

    void send(const std::string& bytes) { ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }

    // Shows the emulator what the program writes until it has been silent a while.
    void take_output(int first_ms = 2000) {
        for (int wait_ms = first_ms;;) {
            pollfd in{master_, POLLIN, 0};
            if (poll(&in, 1, wait_ms) <= 0) return;
            char bytes[4096];
            const ssize_t n = read(master_, bytes, sizeof bytes);
            if (n <= 0) return;
            written_.append(bytes, static_cast<std::size_t>(n));
            vterm_input_write(vt_, bytes, static_cast<std::size_t>(n));
            wait_ms = kQuietMs;
        }
    }

    // Each key by itself, each frame drawn before the next key, as a candidate types.
    void press(const std::string& key, int times = 1) {
        for (int i = 0; i < times; ++i) {
            send(key);
            take_output();
        }
    }


    const std::string& written() const { return written_; }

    void expect_shows(const Frame& frame) const {
        for (int y = 1; y <= 25; ++y) {
            std::string row;
            for (int x = 1; x <= 80; ++x) {
                VTermScreenCell cell{};
                vterm_screen_get_cell(screen_, VTermPos{y - 1, x - 1}, &cell);
                cp866::append_utf8(row, cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]));
                const int bg = kAnsiOfClassic[(frame.attr(x, y) >> 4) & 7];
                ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&cell.bg) && cell.bg.indexed.idx == bg)
                    << "background at " << x << "," << y;
            }
            std::string wanted = frame.text(y);
            for (std::size_t at; (at = wanted.find("\u00A0")) != std::string::npos;) wanted.replace(at, 2, 1, ' ');
            ASSERT_EQ(row, wanted) << "row " << y;
        }
        VTermPos cursor{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &cursor);
        EXPECT_EQ(cursor.col, frame.cursor_x - 1);
        EXPECT_EQ(cursor.row, frame.cursor_y - 1);
    }

private:
    bool answers_;
    VTerm* vt_;
    VTermScreen* screen_;
    pid_t pid_ = -1;
    int master_ = -1;
    std::string written_;
};

constexpr const char* kEnter = "\r";
constexpr const char* kPgDn = "\x1b[6~";
constexpr const char* kPgUp = "\x1b[5~";
constexpr const char* kClearMargins = "\x1b[?69l";  // xterm's mgc

class AnsweringEmulator : public ::testing::TestWithParam<bool> {};

// Pages through a code listing and a picture beside the side boxes: with margins where
// the emulator said it has them, with the whole rows where it kept silent.
TEST_P(AnsweringEmulator, ShowsThePagesExactly) {
    const bool answers = GetParam();
    EmulatorSession session("xterm-256color", answers);
    ASSERT_TRUE(session.started());
    session.take_output(10000);  // the first screen, after start-up
    const testing_support::Files files = testing_support::data_files_in(kMaterial);

    session.press(kEnter, 4);  // the introduction and three questions: a long listing
    session.press(kPgDn, 3);
    session.press(kPgUp);
    ASSERT_NO_FATAL_FAILURE(session.expect_shows(testing_support::run_program(files, "Enter*4 PgDn*3 PgUp").last()));

    session.press(kEnter, 41);  // on to the first picture
    session.press(kPgDn, 2);
    session.press(kPgUp);
    ASSERT_NO_FATAL_FAILURE(
        session.expect_shows(testing_support::run_program(files, "Enter*45 PgDn*2 PgUp").last()));

    EXPECT_EQ(session.written().find(kClearMargins) != std::string::npos, answers)
        << (answers ? "margins were never used" : "margins were used unasked");
}

INSTANTIATE_TEST_SUITE_P(Terminal, AnsweringEmulator, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "answering" : "silent"; });

}  // namespace

#else

TEST(AnsweringEmulator, NeedsLibvterm) { GTEST_SKIP() << "libvterm is not installed (Debian: libvterm-dev): not checked"; }

#endif
