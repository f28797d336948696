#include "page_capture.h"

#include <utility>

#include "backend.h"
#include "answer_order.h"
#include "headless.h"
#include "question_page.h"
#include "screens.h"

namespace test {

std::vector<console::Cells> question_views(const std::string& folder, int n, const std::vector<int>& tops,
                                           const std::optional<std::uint64_t>& answer_order) {
    if (tops.empty()) return {};
    // A screen for every key the page waits on: the first view, then one a PgDn, and
    // Enter to end the question.
    std::vector<console::Cells> frames;
    console::headless::Script script;
    script.keys.assign(static_cast<std::size_t>(tops.back()), console::key::kEvent + console::key::kPgDn);
    script.keys.push_back(console::key::kEnter);
    script.on_frame = [&frames](const console::Screen& screen) { frames.push_back(screen.cells()); };
    console::headless::configure(std::move(script));
    console::reset_console(console::headless_backend);

    DataStreams files;
    exam_screen();
    if (files.open(folder) != nullptr) return {};
    QuestionPage page(files);
    for (int16 m = 1; m < n; ++m) page.pass_question(m);
    // As for a candidate who answered the questions before it at once.
    if (n > 1) show_minutes(0);
    page.question(static_cast<int16>(n), order_of(answer_order, n));

    std::vector<console::Cells> views;
    for (const int top : tops) views.push_back(frames.at(static_cast<std::size_t>(top)));
    return views;
}

}  // namespace test
