// A terminal emulator (libvterm) fed the bytes a terminal would get, and the screen it
// shows as a result.
#pragma once

#include <string>

struct VTerm;
struct VTermScreen;

namespace testing_support {

class VtermScreen {
public:
    VtermScreen(int rows = 25, int columns = 80);
    ~VtermScreen();
    VtermScreen(const VtermScreen&) = delete;
    VtermScreen& operator=(const VtermScreen&) = delete;

    void write(const std::string& bytes);

    struct Cell {
        std::string glyph;  // UTF-8; a space where nothing was written
        int fg = -1, bg = -1;  // colour numbers: -1 the default, -2 a colour given otherwise
        bool bold = false, reverse = false;
    };
    Cell at(int row, int col) const;  // 0-based
    int cursor_row() const;
    int cursor_col() const;
    // What the emulator has sent back, as to a question.
    const std::string& answers() const { return answers_; }

private:
    VTerm* vt_;
    VTermScreen* screen_;
    std::string answers_;
};

}  // namespace testing_support
