// The test's fixed screens and the areas of the exam screen that the driver and the
// question page draw into.
#pragma once

#include "roles.h"

namespace test {

// The exam screen's areas, each made the current window before it is drawn into.
void question_window();
void time_box();
void number_box();
void key_panel();
void answer_panel();

void colours(Role role);

void introduction_screen();
// Leaves the question window current, in its colours, the cursor at column 10, row 10.
void exam_screen();

// The elapsed whole minutes in the time box.
void show_minutes(int minutes);

}  // namespace test
