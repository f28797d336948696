/*
 * Feeds bytes to libvterm and reads the resulting screen back cell by cell. The emulator's replies
 * to the program are gathered in answers_ and not sent on, so a test can see whether anything was
 * asked.
 */
#include "vterm_screen.h"

#include <vterm.h>

#include "cp866.h"

namespace testing_support {
namespace {

// Being a default is a flag beside the colour's type, so it is tested first; otherwise a default
// would pass for an ordinary colour.
int colour_number(const VTermColor& colour) {
    if (VTERM_COLOR_IS_DEFAULT_FG(&colour) || VTERM_COLOR_IS_DEFAULT_BG(&colour)) return -1;
    return VTERM_COLOR_IS_INDEXED(&colour) ? colour.indexed.idx : -2;
}

VTermPos cursor_of(VTerm* vt) {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
    return pos;
}

}  // namespace

VtermScreen::VtermScreen(int rows, int columns) : vt_(vterm_new(rows, columns)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
    // libvterm keeps the address of answers_, so the object must stay where it is; its copying is
    // deleted.
    vterm_output_set_callback(
        vt_, [](const char* bytes, std::size_t size, void* answers) { static_cast<std::string*>(answers)->append(bytes, size); },
        &answers_);
}

// Frees the screen as well, which belongs to vt_.
VtermScreen::~VtermScreen() { vterm_free(vt_); }

void VtermScreen::write(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

VtermScreen::Cell VtermScreen::at(int row, int col) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
    Cell out;
    // An unwritten cell holds 0 and reads as a space. Only the first code point is taken, so
    // combining marks are left out.
    cp866::append_utf8(out.glyph, cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]));
    out.fg = colour_number(cell.fg);
    out.bg = colour_number(cell.bg);
    out.bold = cell.attrs.bold != 0;
    out.reverse = cell.attrs.reverse != 0;
    return out;
}

int VtermScreen::cursor_row() const { return cursor_of(vt_).row; }
int VtermScreen::cursor_col() const { return cursor_of(vt_).col; }

}  // namespace testing_support
