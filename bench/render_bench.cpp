// Micro-benchmarks of the console's pure parts on the program's real screens: the cell
// model writing a question's text, and the renderer's diff for a marker move, a PgDn
// (scrolled, and drawn again without scrolling) on the shipped material and on a question of dense text, and a whole screen. Each
// reports the bytes it sends per frame and the content floor of the change.
#include <benchmark/benchmark.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "counters.h"
#include "frames.h"
#include "render.h"
#include "screen.h"
#include "terminfo.h"

namespace {

using testing_support::Frame;

// The screens the program waits on after the introduction and three questions: the
// fourth question (a long one) at its top, scrolled by one line, and with the marker
// moved.
const std::vector<Frame>& frames() {
    static const std::vector<Frame> shown = bench::scripted_frames(bench::shipped_files(), "Enter Enter Enter Enter PgDn Down");
    return shown;
}
enum Shown { kLongQuestion = 4, kScrolledByOne = 5, kMarkerMoved = 6 };

// The dense fixture's first question at its top and scrolled by one line.
const std::vector<Frame>& dense_frames() {
    static const std::vector<Frame> shown = bench::scripted_frames(bench::dense_files(), "Enter PgDn");
    return shown;
}
enum DenseShown { kDenseTop = 1, kDenseScrolled = 2 };

// The first 19 lines of the fourth question, as the program reads them.
std::vector<std::string> long_question_lines() {
    std::istringstream in(bench::shipped_files().at("question.txt"));
    std::vector<std::string> lines;
    int question = 1;
    for (std::string line; std::getline(in, line) && lines.size() < 19;) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "E") ++question;
        else if (question == 4) lines.push_back(line + "\n");
    }
    return lines;
}

void model_writes_question_text(benchmark::State& state) {
    const std::vector<std::string> lines = long_question_lines();
    console::Screen screen;
    std::size_t pages = 0;
    const bench::HardwareCounters counters;
    const bench::HardwareCounters::Counts before = counters.read();
    for (auto _ : state) {
        ++pages;
        screen.window(1, 1, 74, 20);
        screen.textbackground(1);
        screen.textcolor(14);
        screen.clrscr();
        for (std::size_t j = 0; j < lines.size(); ++j) {
            screen.gotoxy(6, static_cast<int>(j) + 1);
            screen.write(lines[j]);
        }
        benchmark::DoNotOptimize(screen.cells());
    }
    if (counters.available())
        state.counters["instr/page"] =
            static_cast<double>(counters.read().instructions - before.instructions) / static_cast<double>(pages);
}
BENCHMARK(model_writes_question_text);

// Whether the terminal's scrolling (its scroll region, or deleting and inserting
// lines) is used, or what moved is drawn again.
enum class Scrolling { kUsed, kNotUsed };

console::Renderer renderer_for(const char* term, Scrolling scrolling) {
    console::TerminalDescription description;
    std::string error;
    if (!console::describe_terminal(term, description, error)) throw std::runtime_error(error);
    if (scrolling == Scrolling::kNotUsed) {
        description.caps.csr = nullptr;
        description.caps.il1.clear();
        description.caps.dl1.clear();
    }
    return console::Renderer(description.caps, console::utf8_glyphs(), true);
}

// Renders `from` and `to` in turn, so that every frame is one change of that kind.
void diff_between(benchmark::State& state, const char* term, const Frame& from, const Frame& to, Scrolling scrolling) {
    console::Renderer renderer = renderer_for(term, scrolling);
    const console::Screen screens[2] = {bench::screen_of(from), bench::screen_of(to)};
    std::string out;
    renderer.present(screens[0], out);
    std::size_t bytes = 0, frames_drawn = 0;
    const bench::HardwareCounters counters;
    const bench::HardwareCounters::Counts before = counters.read();
    for (auto _ : state) {
        out.clear();
        renderer.present(screens[++frames_drawn % 2], out);
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    const bench::HardwareCounters::Counts after = counters.read();
    const auto per_frame = [&](double total) { return total / static_cast<double>(frames_drawn); };
    state.counters["bytes/frame"] = per_frame(static_cast<double>(bytes));
    if (counters.available()) {
        state.counters["instr/frame"] = per_frame(static_cast<double>(after.instructions - before.instructions));
        state.counters["brmiss/frame"] = per_frame(static_cast<double>(after.branch_misses - before.branch_misses));
    }
    state.counters["floor"] = static_cast<double>(bench::content_floor(from, to));
}

void whole_screen(benchmark::State& state, const char* term) {
    console::Renderer renderer = renderer_for(term, Scrolling::kUsed);
    const console::Screen screen = bench::screen_of(frames()[kLongQuestion]);
    std::string out;
    for (auto _ : state) {
        out.clear();
        renderer.invalidate();
        renderer.present(screen, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes/frame"] = static_cast<double>(out.size());
}

void marker_move(benchmark::State& state, const char* term) {
    diff_between(state, term, frames()[kScrolledByOne], frames()[kMarkerMoved], Scrolling::kUsed);
}
void page_down(benchmark::State& state, const char* term, Scrolling scrolling) {
    diff_between(state, term, frames()[kLongQuestion], frames()[kScrolledByOne], scrolling);
}
void page_down_dense(benchmark::State& state, const char* term, Scrolling scrolling) {
    diff_between(state, term, dense_frames()[kDenseTop], dense_frames()[kDenseScrolled], scrolling);
}

BENCHMARK_CAPTURE(marker_move, xterm, "xterm-256color");
BENCHMARK_CAPTURE(marker_move, tmux, "tmux-256color");
BENCHMARK_CAPTURE(page_down, xterm, "xterm-256color", Scrolling::kUsed);
BENCHMARK_CAPTURE(page_down, tmux, "tmux-256color", Scrolling::kUsed);
BENCHMARK_CAPTURE(page_down, xterm_redrawn, "xterm-256color", Scrolling::kNotUsed);
BENCHMARK_CAPTURE(page_down, tmux_redrawn, "tmux-256color", Scrolling::kNotUsed);
BENCHMARK_CAPTURE(page_down_dense, xterm, "xterm-256color", Scrolling::kUsed);
BENCHMARK_CAPTURE(page_down_dense, tmux, "tmux-256color", Scrolling::kUsed);
BENCHMARK_CAPTURE(page_down_dense, xterm_redrawn, "xterm-256color", Scrolling::kNotUsed);
BENCHMARK_CAPTURE(page_down_dense, tmux_redrawn, "tmux-256color", Scrolling::kNotUsed);
BENCHMARK_CAPTURE(whole_screen, xterm, "xterm-256color");
BENCHMARK_CAPTURE(whole_screen, tmux, "tmux-256color");

}  // namespace

BENCHMARK_MAIN();
