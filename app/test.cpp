// The test: start-up, the question loop with its time limit, and the score with its
// grade, around the question page (question_page.h) and the fixed screens (screens.h).
//
// Names kept from the test's design, beside those of the question page:
//   rcount, wcount     questions answered right and wrong
//   count              the raw score, then the scaled score
//   start_t, cur_t     clock readings at the start and after the latest question
//   dif_t              the seconds between them
//   otm1 ... otm7      the grade words (grade_words()), otmp the one chosen
//   inittest           the start-up: the screens, the clock and the data files
//
// The source is UTF-8; it is compiled with code page 866 as the execution character
// set, so every string literal below is already in the console's code page.
#include "test.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "console"
#include "cp866.h"
#include "fingerprint.h"
#include "format.h"
#include "answer_order.h"
#include "page_capture.h"
#include "question_page.h"
#include "record.h"
#include "roles.h"
#include "scale.h"
#include "screens.h"
#include "text.h"

namespace test {
namespace {

// ---- The test's state, by how long each part lives -----------------------------

// The score and the clock, for the whole run.
struct Tally {
    int16 rcount = 0;
    int16 wcount = 0;
    int16 count = 0;
    // Calendar time is kept in 64 bits: a 32-bit count runs out in January 2038.
    std::int64_t start_t = 0;
    std::int64_t cur_t = 0;
    double dif_t = 0.0;
};

// What the record gave at start-up: the attempt to go on with, if any.
struct Resumption {
    bool resuming = false;
    std::vector<record::Answer> kept;
    std::optional<std::uint64_t> answer_order;  // the one the attempt began with
};

// The grade words otm1 to otm7, in order of rising score, in the console's code page.
std::array<std::string, scale::kGrades> grade_words() {
    std::array<std::string, scale::kGrades> words;
    for (std::size_t g = 0; g < scale::kGrades; ++g) words[g] = cp866::from_utf8(scale::grade_word(g));
    return words;
}

constexpr double kTimeLimitSeconds = 10200.0;  // 170 minutes

// The right letter of each question; byte 0 is unused.
const char answers[format::kQuestions + 1] =
#include "answer_key.inc"
    ;

// ---- Ends ----------------------------------------------------------------------

// The record of this run's attempt, from start-up to the end: none with --no-record.
// The ends below reach it from wherever the run stops.
record::Writer attempt_record;

// A line on standard error, where the program speaks outside the test's screens.
void say(const std::string& line) { std::fprintf(stderr, "cstest: %s\n", text::printable(line).c_str()); }

// Every end of a run that the program chooses goes through here: the record's writing
// is finished, and what did not go as it should is said once the terminal is handed
// back, and makes the status 1.
int final_status(int status) {
    const bool whole = attempt_record.close([](const std::string& line) {
        end_console();
        say(line);
    });
    return whole ? status : 1;
}

[[noreturn]] void end_test(int status) { endprogram(final_status(status)); }

// The clock as the record keeps it: a database server's, counted on by the program's
// own clock; negative, as the program's own reading, when that cannot be read.
std::int64_t record_clock() {
    const std::int64_t local = clocktime();
    return local < 0 ? local : attempt_record.record_time(local);
}

// Esc during a question: the attempt is closed as left, with the answers given so far.
[[noreturn]] void leave() {
    attempt_record.candidate_left(record_clock());
    end_test(0);
}

void wait_for_key() { getch(); }

// A start-up step failed: its message, a key, and status 1, so that whoever started
// the program (a lab's login script, say) can tell.
[[noreturn]] void fail(const char* message) {
    cputs(message);
    wait_for_key();
    end_test(1);
}

// ---- Time and score ----------------------------------------------------------

// Whole minutes, truncated toward zero; held to the range of int, so a clock gone
// wild cannot make the conversion undefined.
int whole_minutes(double seconds) {
    const double minutes = seconds / 60.0;
    if (minutes >= 2147483647.0) return 2147483647;
    if (minutes <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(minutes);
}

// Subtracted as doubles: readings far apart cannot overflow the 64-bit difference.
void time_elapsed(Tally& tally) {
    tally.dif_t = static_cast<double>(tally.cur_t) - static_cast<double>(tally.start_t);
}

// The scale in the test's own 16-bit arithmetic.
int16 scaled_score(int16 raw) { return static_cast<int16>(scale::scaled_score(raw)); }

void count_answer(Tally& tally, bool right) { ++(right ? tally.rcount : tally.wcount); }

// ---- Start-up ----------------------------------------------------------------

// Before anything is drawn: opens the record and finds the candidate's open attempt of
// this material. A record that cannot be used, or a candidate whose attempts are used
// up, ends the program, the terminal untouched.
Resumption open_record(const TestOptions& options, Tally& tally) {
    if (!options.record) return {};
    const auto material = material::fingerprint(options.material, std::string(answers + 1, format::kQuestions));
    std::string error;
    attempt_record =
        record::Writer::open(options.record_path, options.candidate, material.value_or(""), options.attempts, say, error);
    if (!attempt_record) {
        say(error);
        std::exit(1);
    }
    const std::optional<record::OpenAttempt>& resumed = attempt_record.resumed();
    if (!resumed) return {};
    tally.start_t = resumed->started;
    return {true, resumed->answers, resumed->answer_order};
}

void open_data_files(DataStreams& files, const std::string& folder) {
    const char* missing = files.open(folder);
    if (missing == nullptr) return;
    const std::string message = std::string("Файл ") + missing + " не открывается! Конец работы. Ok?";
    fail(message.c_str());
}

// Goes on with a resumed attempt: the questions answered so far are passed over and
// counted, and the minutes shown count from the attempt's first start. Returns how
// many questions were answered.
int16 resume(const Resumption& resumption, QuestionPage& page, Tally& tally) {
    int16 n = 0;
    for (const record::Answer& answer : resumption.kept) {
        if (answer.question != n + 1) break;  // the answers go on from the first unanswered one
        page.pass_question(++n);
        count_answer(tally, answer.right);
    }
    tally.cur_t = record_clock();
    if (tally.cur_t < 0) fail("Время не отслеживается! Конец работы. Ok?");
    time_elapsed(tally);
    show_minutes(whole_minutes(tally.dif_t));
    return n;
}

// Returns how many questions were answered before: none, unless an attempt is resumed,
// which goes straight to the exam screen.
int16 inittest(const Resumption& resumption, DataStreams& files, QuestionPage& page, Tally& tally,
               const std::string& folder, const std::optional<std::uint64_t>& answer_order) {
    if (resumption.resuming) {
        exam_screen();
        open_data_files(files, folder);
        return resume(resumption, page, tally);
    }
    introduction_screen();
    if (getch() == console::key::kEsc) end_test(0);
    exam_screen();
    tally.start_t = record_clock();
    if (tally.start_t < 0) fail("Время не отслеживается! Конец работы. Ok?");
    open_data_files(files, folder);
    // The first question is drawn next: from here on the attempt counts.
    attempt_record.attempt_began(tally.start_t, answer_order);
    return 0;
}

// ---- The end -----------------------------------------------------------------

void end_screen(Tally& tally) {
    question_window();
    textbackground(role::kEndScreen.background);
    clrscr();
    textcolor(role::kEndScreen.text);
    gotoxy(10, 10);
    tally.count = static_cast<int16>(scale::raw_score(tally.rcount, tally.wcount));
    tally.count = scaled_score(tally.count);
    const std::size_t grade = scale::grade_of(tally.count);
    const std::string otmp = grade_words()[grade];
    const bool all_answered = tally.rcount + tally.wcount == format::kQuestions;
    attempt_record.attempt_ended(tally.cur_t, all_answered ? record::Ending::kFinished : record::Ending::kTime, tally.rcount,
                          tally.wcount, tally.count, scale::grade_word(grade));
    cprintf("Вы набрали %d очков из 1000 возможных.\n\r         Это %s. Ok?", tally.count, otmp.c_str());
    wait_for_key();
}

}  // namespace

int run_test(int argc, char** argv) {
    TestOptions options;
    const commands::Lent lent{std::string(answers + 1, format::kQuestions), material::built_fingerprint(), question_views,
                              order_of};
    if (const std::optional<int> status = command_line(argc, argv, options, lent)) return *status;
    Tally tally;
    const Resumption resumption = open_record(options, tally);
    DataStreams files;
    QuestionPage page(files);
    // A resumed attempt keeps the order it began with, whatever this start asks.
    const std::optional<std::uint64_t> answer_order =
        resumption.resuming ? resumption.answer_order
                            : options.shuffle ? std::optional<std::uint64_t>(new_order_seed()) : std::nullopt;
    int16 n = inittest(resumption, files, page, tally, options.material, answer_order);
    while (n++ < format::kQuestions && tally.dif_t < kTimeLimitSeconds) {
        const std::optional<char> chosen = page.question(n, order_of(answer_order, n));
        if (!chosen) leave();
        count_answer(tally, *chosen == answers[n]);
        tally.cur_t = record_clock();
        time_elapsed(tally);
        attempt_record.question_answered({n, *chosen, *chosen == answers[n], tally.cur_t - tally.start_t});
        show_minutes(whole_minutes(tally.dif_t));
    }
    end_screen(tally);
    return final_status(0);
}

}  // namespace test
