// Headless Chromium for the page's test: found on PATH or through $CHROMIUM, run on a
// page with no network and a fresh profile, and its screenshots read back as pixels.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace browser {

// $CHROMIUM if it is set, else the first `chromium` on PATH; empty if there is none.
std::string find_chromium();

struct Run {
    int status = -1;       // the exit status; -1 if it had to be stopped
    std::string output;    // standard output
    std::string errors;    // standard error
};

// Runs `chromium` headless on `page` with `options` added (--screenshot=…, --dump-dom,
// a window size), a new empty profile, and every host name unresolved, so that nothing
// is fetched from anywhere; stops it, and all it started, after `limit`.
Run run_chromium(const std::string& chromium, const std::filesystem::path& page, const std::vector<std::string>& options,
                 std::chrono::seconds limit);

// The lines that the page itself logged: its script errors and the fetches its
// security policy refused.
std::vector<std::string> page_messages(const std::string& errors);

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// "#rrggbb"
Rgb rgb(const std::string& hex);

struct Picture {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;  // row by row
    Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)]; }
};

// None if the file is no PNG that can be read.
std::optional<Picture> read_png(const std::filesystem::path& path);

// Columns are x, rows y.
enum class Axis { kColumns, kRows };

// A run of neighbouring columns or rows, first to last.
struct Span {
    int first = 0, last = 0;
    int length() const { return last - first + 1; }
    int middle() const { return (first + last) / 2; }
};

// The runs of columns (or rows) that hold at least one pixel of `colour`.
std::vector<Span> spans_holding(const Picture& picture, Rgb colour, Axis axis);
// How many pixels of `colour` column (or row) `index` holds.
int count_in(const Picture& picture, Rgb colour, Axis axis, int index);

}  // namespace browser
