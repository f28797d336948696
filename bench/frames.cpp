#include "frames.h"

#include <cstdint>
#include <stdexcept>

#include "render.h"

namespace bench {
namespace {

constexpr std::size_t kDenseWidth = 68;

// Words of many lengths, so that the gaps between them fall in other columns on each line.
const char* const kWords[] = {"переменная", "цикл",   "массив", "указатель", "функция", "стек",  "очередь",
                              "дерево",     "граф",   "байт",   "регистр",   "память",  "адрес", "компилятор",
                              "и",          "в",      "на",     "при",       "while",   "for",   "int",
                              "return",     "struct", "queue",  "stack",     "node",    "pointer", "sizeof",
                              "if",         "x",      "i+1",    "a[i]",      "(b*c)",   "42",    "0xFF"};

// Words from `seed` (which moves on) until the line is full, in code page 866 (a byte
// a column).
std::string words_line(std::uint32_t& seed) {
    std::string line;
    while (line.size() < kDenseWidth) {
        seed = seed * 1103515245u + 12345u;
        if (!line.empty()) line += ' ';
        line += testing_support::cp866(kWords[(seed >> 16) % std::size(kWords)]);
    }
    line.resize(kDenseWidth);
    return line;
}

std::size_t same_columns(const std::string& a, const std::string& b) {
    std::size_t same = 0;
    for (std::size_t col = 0; col < kDenseWidth; ++col) same += a[col] == b[col];
    return same;
}

// A line that differs from `previous` in every column and ends in a letter: of a few
// word sequences the one that needs the fewest letters swapped for that.
std::string dense_line(std::uint32_t& seed, const std::string& previous) {
    std::string line = words_line(seed);
    for (int tries = 0; tries < 32; ++tries) {
        std::string other = words_line(seed);
        if (same_columns(other, previous) < same_columns(line, previous)) line = std::move(other);
    }
    static const std::string fill = testing_support::cp866("жq");
    for (std::size_t col = 0; col < kDenseWidth; ++col) {
        const bool trailing_space = col + 1 == kDenseWidth && line[col] == ' ';
        if (line[col] != previous[col] && !trailing_space) continue;
        line[col] = fill[col % 2] != previous[col] ? fill[col % 2] : fill[1 - col % 2];
    }
    return line;
}

}  // namespace

testing_support::Files shipped_files() { return testing_support::data_files_in(CSTEST_MATERIAL); }

testing_support::Files dense_files() {
    testing_support::Files files = testing_support::whole_test();
    std::string& questions = files.at("question.txt");
    std::string dense;
    std::uint32_t seed = 866;
    std::string line(kDenseWidth, '\0');
    for (int i = 0; i < kDenseLines; ++i) {
        line = dense_line(seed, line);
        dense += line + "\r\n";
    }
    // The first question of the whole test makes way for the dense one.
    const std::string terminator = "E\r\n";
    questions.replace(0, questions.find(terminator), dense);
    return files;
}

std::vector<testing_support::Frame> scripted_frames(const testing_support::Files& files, const std::string& keys) {
    testing_support::Run run = testing_support::run_program(files, keys);
    if (run.frames.empty()) throw std::runtime_error("the scripted program showed nothing: " + run.errors);
    return std::move(run.frames);
}

std::size_t content_floor(const testing_support::Frame& before, const testing_support::Frame& after) {
    static const console::GlyphTable glyphs = console::utf8_glyphs();
    std::size_t bytes = 0;
    for (std::size_t y = 0; y < console::kRows; ++y)
        for (std::size_t x = 0; x < console::kColumns; ++x)
            if (after.cells[y][x] != before.cells[y][x]) bytes += glyphs[after.cells[y][x].ch].size();
    return bytes;
}

}  // namespace bench
