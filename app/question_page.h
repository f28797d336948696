// The question page: one question at a time in the question window, its five answers
// in the answer panel, the marker moved with the arrows, the text moved with PgDn and
// PgUp. The test runs it for the candidate; the proof sheet runs it on the scripted
// console for the authors.
//
// Names kept from the test's design, for whoever reads it beside this code:
//   quest, answ, quest45_46  the three open data files (question.txt, answer.txt and
//                            q45_46.txt)
//   q                        the lines of the current text question
//   a                        the answer being read
//   win1                     the rows of the current picture question
//   n45_46                   the rows to read for the next picture question (48 for
//                            question 45, then 30)
//   qtop, qdown              the view: the first line shown, and the last one (one
//                            past it in a text question)
//   k                        the marked answer, 0 for A to 4 for E
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "answer_order.h"
#include "format.h"

namespace test {

using int16 = std::int16_t;

// A text data file and whether its first Ctrl-Z has been read: nothing after it is text.
struct TextFile {
    std::FILE* stream = nullptr;
    bool ended = false;
};

// The three data files, open from start-up to the end of the run. Each is read strictly
// in sequence, so the questions must be read in order, drawn or passed over.
class DataStreams {
public:
    DataStreams() = default;
    DataStreams(const DataStreams&) = delete;
    DataStreams& operator=(const DataStreams&) = delete;
    ~DataStreams();

    // Opens the files of `folder` in the order the test opens them, each only if it is a
    // regular file (a folder, a device, a FIFO or a terminal in its place would never end
    // or never answer). The name of the first that cannot be opened, or null; those
    // opened before it stay open.
    const char* open(const std::string& folder);

    TextFile quest;
    TextFile answ;
    std::FILE* quest45_46 = nullptr;
};

// What the page keeps between the questions of a run: its buffers are cleared for each
// question, but for the picture rows, which the second picture reads over the first's.
class QuestionPage {
public:
    explicit QuestionPage(DataStreams& files) : files_(files) {}

    // Shows question n, its answers in `order`, and reads keys until Enter: the letter
    // confirmed, as the material has it, or none if the candidate pressed Esc.
    std::optional<char> question(int16 n, const AnswerOrder& order = material_order());

    // Reads question n's data as `question` does, drawing nothing, so that the files
    // stand where they would after it.
    void pass_question(int16 n);

private:
    void read_answer();
    void show_answers(const AnswerOrder& order);
    void show_lines(int16 qtop, int16 qdown);
    void show_picture_rows(int16 qtop, int16 qdown);
    void skip_rest_of_question();
    int16 load_text(bool shown);
    void read_picture();
    struct Page;
    bool key_loop(const Page& page, int16& k);

    DataStreams& files_;
    char q[format::kQuestionBufferLines][format::kQuestionReadSize] = {};
    char a[format::kAnswerReadSize + 1] = {};
    std::uint8_t win1[format::kPictureBufferRows][format::kPictureRowBytes] = {};
    int16 n45_46 = format::kFirstPictureRows;
};

}  // namespace test
