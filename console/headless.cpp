/*
 * Plays back a script in place of a terminal: key events and clock readings are handed out in
 * order, and the screen can be appended to a file as text frames. open picks the script, from
 * configure or else from the environment, and rewinds both cursors. After that read_key dumps the
 * screen, reports it to on_frame and takes the next step. The run finishes through end, or by
 * returning from main, and each way leaves a closing frame of its own.
 */
#include "headless.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <utility>

#include "backend.h"
#include "snapshot.h"
#include "keys.h"

namespace console::headless {
namespace {

Script script;
bool configured = false;
std::size_t next_key = 0;
std::size_t next_reading = 0;

int named_key(const std::string& name) {
    static const std::pair<const char*, int> kNames[] = {
        {"Up", key::kEvent + key::kUp},       {"Down", key::kEvent + key::kDown},
        {"PgUp", key::kEvent + key::kPgUp},   {"PgDn", key::kEvent + key::kPgDn},
        {"Left", key::kEvent + key::kLeft},   {"Right", key::kEvent + key::kRight},
        {"Home", key::kEvent + key::kHome},   {"End", key::kEvent + key::kEnd},
        {"Enter", key::kEnter},                       {"Esc", key::kEsc},
        {"Pause", kPause},
    };
    for (const auto& [text, key] : kNames)
        if (name == text) return key;
    return -1;
}

// Gives -1 for anything but one to five decimal digits with a value up to limit. The length check
// comes before atoi, so the conversion cannot overflow.
int parse_number(const std::string& text, int limit) {
    if (text.empty() || text.size() > 5) return -1;
    for (char c : text)
        if (c < '0' || c > '9') return -1;
    const int value = std::atoi(text.c_str());
    return value <= limit ? value : -1;
}

// Names are tried first, then the x form: "x75" becomes 0x100 + 75 = 331, the event for Left. A
// lone "x" falls through to parse_number and is refused.
int parse_key(const std::string& word) {
    if (const int key = named_key(word); key >= 0) return key;
    if (word.size() > 1 && word[0] == 'x') {
        const int code = parse_number(word.substr(1), 255);
        return code < 0 ? -1 : key::kEvent + code;
    }
    return parse_number(word, 255);
}

std::vector<std::int64_t> parse_clock(const char* text) {
    std::vector<std::int64_t> readings;
    std::istringstream words(text);
    for (std::string word; words >> word;) readings.push_back(word == "fail" ? -1 : std::atoll(word.c_str()));
    return readings;
}

void configure_from_environment() {
    const char* keys = std::getenv("CONSOLE_KEYS");
    const char* clock = std::getenv("CONSOLE_CLOCK");
    const char* dump = std::getenv("CONSOLE_DUMP");
    std::string error;
    if (keys && !parse_keys(keys, script.keys, error)) {
        std::fprintf(stderr, "CONSOLE_KEYS: %s\n", error.c_str());
        std::exit(2);
    }
    if (clock) script.clock = parse_clock(clock);
    if (dump) script.dump_path = dump;
}

// A frame: a header line (kind, cursor column and row, bells, status), then the
// screen's snapshot.
void dump(const Screen& screen, char kind, int status) {
    // The file is opened and closed for each frame, so a frame is complete on disk before the
    // program stops or exits. If it cannot be opened, the frame is dropped silently.
    if (script.dump_path.empty()) return;
    std::FILE* out = std::fopen(script.dump_path.c_str(), "ab");
    if (!out) return;
    std::fprintf(out, "frame %c %d %d %u %d\n", kind, screen.cursor_x(), screen.cursor_y(), screen.bells(), status);
    std::fputs(snapshot(screen.cells()).c_str(), out);
    std::fclose(out);
}

void exit_process(int status) { std::exit(status); }

const Screen* shown = nullptr;
bool ended = false;

// A program that returns from main leaves its last screen too.
void dump_at_return() {
    // Exit handlers also run when end leaves through std::exit; the flag keeps a second frame from
    // following the 'e' one.
    if (!ended && shown) dump(*shown, 'r', 0);
}

}  // namespace

bool parse_keys(const std::string& text, std::vector<int>& keys, std::string& error) {
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        int times = 1;
        // "PgDn*28" gives times = 28 and leaves "PgDn" for parse_key. A count of 0 adds nothing.
        if (const auto star = word.find('*'); star != std::string::npos) {
            times = parse_number(word.substr(star + 1), 10000);
            word.resize(star);
        }
        const int key = parse_key(word);
        if (key < 0 || times < 0) {
            error = "unknown key \"" + word + "\"";
            return false;
        }
        keys.insert(keys.end(), static_cast<std::size_t>(times), key);
    }
    return true;
}

void configure(Script new_script) {
    script = std::move(new_script);
    configured = true;
}

namespace {

void end(const Screen& screen, int status);

void open(const Screen& screen) {
    // A static, so the handler is registered once however often the console is reopened.
    static const bool registered = std::atexit(dump_at_return) == 0;
    (void)registered;
    shown = &screen;
    ended = false;
    if (!configured) configure_from_environment();
    configured = false;  // a later reset_console reads its script afresh
    if (!script.on_end) script.on_end = exit_process;
    next_key = 0;
    next_reading = 0;
}

int read_key(const Screen& screen) {
    dump(screen, 'k', 0);
    if (script.on_frame) script.on_frame(screen);
    // raise returns once SIGCONT arrives. The frame is already written by then, and the pause
    // itself is never returned as a key.
    for (; next_key < script.keys.size() && script.keys[next_key] == kPause; ++next_key) raise(SIGSTOP);
    if (next_key == script.keys.size()) end(screen, kOutOfKeys);
    return script.keys[next_key++];
}

bool key_waiting(const Screen&) { return next_key < script.keys.size(); }

std::int64_t clock_seconds() {
    if (script.clock.empty()) return 0;
    const std::int64_t reading = script.clock[next_reading];
    // Stays on the last reading: a clock of 5 and 9 gives 5, 9, 9.
    if (next_reading + 1 < script.clock.size()) ++next_reading;
    return reading;
}

// The scripted console has no terminal to hand back.
void close(const Screen&) {}

void end(const Screen& screen, int status) {
    // Set before on_end, which by default exits and so runs dump_at_return.
    ended = true;
    dump(screen, 'e', status);
    script.on_end(status);
    std::abort();  // on_end must not return
}

}  // namespace
}  // namespace console::headless

const console::Backend console::headless_backend = {
    headless::open, headless::read_key, headless::key_waiting, headless::clock_seconds, headless::end, headless::close,
};
