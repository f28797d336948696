// makematerial: turns the teachers' question sources (UTF-8, one file a question)
// into the program's code page 866 data files and built-in answer key, and back; on
// the way it runs the item-writing check, which finds the cues that give a question's
// key away.
//
//   makematerial build SRC_DIR OUT_DIR [--strict]
//   makematerial check SRC_DIR [--strict]
//   makematerial unpack DATA_DIR KEY_INC OUT_SRC_DIR
//
// The check's findings are warnings; with --strict they are errors, and build then
// writes nothing.
//
// Messages are in Russian because the people who read them are the teachers who
// write the questions.
#include "codes.h"
#include "cp866.h"
#include "cues.h"
#include "data_files.h"
#include "figures.h"
#include "format.h"
#include "words.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A background of at most 7, shifted four bits up, leaves the attribute's top bit clear;
// check_cells() refuses cells with that bit when unpacking.
constexpr int kMaxBackground = 7;

// The order of the pictures in q45_46.txt.
constexpr std::array<int, 2> kPictureQuestions = {format::kFirstPicture, format::kSecondPicture};

using console::kColourNames;

// Gives 0 for a text question. read_layer() gets it as the number of rows to demand, and
// assemble() cuts the picture file by it.
std::size_t picture_height(int number) {
    return format::is_picture(number) ? static_cast<std::size_t>(format::picture_rows(number)) : 0;
}

// What the build makes of one source file, and what unpack makes a source of.
struct Question {
    // assemble() fills number, text, cells, answers and key; the other fields keep their defaults
    // there, because the data files hold no source lines or accepted cues.
    int number = 0;
    std::vector<std::string> text;                      // code page 866 lines; empty for a picture
    std::string cells;                                  // character and attribute byte pairs; pictures only
    std::array<std::string, format::kAnswers> answers;  // code page 866
    char key = 0;
    std::size_t key_line = 0;                 // in the source
    check::Question source;                   // the text as written, for the item-writing check
    std::vector<check::Acceptance> accepted;  // the cues its author keeps
};

// ---------------------------------------------------------------- text helpers

std::string utf8(std::u32string_view text) {
    std::string out;
    for (char32_t cp : text) cp866::append_utf8(out, cp);
    return out;
}

// Fills from the last digit back and leaves zeros in front: 0x451 in four digits is "0451".
std::string hex(unsigned value, int digits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4) out[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
    return out;
}

// A character as a message shows it: the glyph and its code, since the offending
// character is often invisible or looks like an allowed one.
std::string shown(char32_t cp) { return "'" + utf8(std::u32string(1, cp)) + "' (U+" + hex(cp, 4) + ")"; }

using check::trimmed;

bool is_blank(std::u32string_view line) { return line.find_first_not_of(U' ') == std::u32string_view::npos; }

// Trimming before each word makes a run of spaces count as one, so no empty word comes out. The
// views point into the caller's text.
std::vector<std::u32string_view> words(std::u32string_view text) {
    std::vector<std::u32string_view> out;
    for (text = trimmed(text); !text.empty(); text = trimmed(text)) {
        const auto end = std::min(text.find(U' '), text.size());
        out.push_back(text.substr(0, end));
        text.remove_prefix(end);
    }
    return out;
}

// In a text data file such a byte could act instead of showing a glyph: text_lines() ends a line
// at 0x0A, drops 0x0D and ends the text at 0x1A.
bool is_control_byte(int byte) { return byte < 0x20 || byte == 0x7F; }

// Cyrillic capitals that look like the answer letters, so that a teacher who typed
// one gets a message saying so instead of a puzzling "answer missing".
std::optional<char> latin_twin(char32_t cp) {
    // Matched by shape, not by sound or place in the alphabet: U+0412 stands for B and U+0421 for
    // C. D has no entry.
    switch (cp) {
        case U'\u0410': return 'A';
        case U'\u0412': return 'B';
        case U'\u0421': return 'C';
        case U'\u0415': return 'E';
        default: return std::nullopt;
    }
}

// ------------------------------------------------------------------ diagnostics

// A message for an author: "where: message", where is "file:line" or a folder.
void say(const std::string& where, std::string_view message) { std::cerr << where << ": " << message << '\n'; }

std::string at_line(const fs::path& file, std::size_t line) { return file.string() + ':' + std::to_string(line); }

// Counts the errors of a whole run, so that read_questions() can go through all sources, show what
// is wrong in each and only then give up.
class Reporter {
public:
    void error(const fs::path& file, std::size_t line, std::string_view message) {
        say(at_line(file, line), message);
        ++count_;
    }
    std::size_t count() const { return count_; }

private:
    std::size_t count_ = 0;
};

// The errors of one file, counted so that its reader can tell whether it failed.
class Errors {
public:
    // Keeps a reference to the Reporter, which must outlive this object. Each error is counted
    // twice, here for the file and there for the run.
    Errors(Reporter& reporter, fs::path file) : reporter_(reporter), file_(std::move(file)) {}
    void operator()(std::size_t line, std::string_view message) {
        reporter_.error(file_, line, message);
        ++count_;
    }
    bool any() const { return count_ != 0; }

private:
    Reporter& reporter_;
    fs::path file_;
    std::size_t count_ = 0;
};

// ---------------------------------------------------------------- reading files

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Nothing means that the file could not be opened; an empty file gives an empty string.
    // write_if_changed() depends on the difference.
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A source's lines: split on LF, with a CR before it dropped, so that a file saved
// with CR LF reads the same. Unlike the data files' text-mode reading, a CR anywhere
// else stays, to be reported: an editor that put it there has broken the line.
std::vector<std::string_view> source_lines(std::string_view data) {
    // The lines are views into `data`, which must stay alive while they are used. Empty lines are
    // kept, since they count in the line numbers, but a final LF adds none.
    std::vector<std::string_view> lines;
    while (!data.empty()) {
        const auto end = std::min(data.find('\n'), data.size());
        std::string_view line = data.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        // The last line may have no LF; then `end` is the size, and one more would reach past the
        // data.
        data.remove_prefix(std::min(end + 1, data.size()));
    }
    return lines;
}

// decode_utf8 is lenient; a source must be exactly UTF-8, so an overlong form or a
// surrogate counts as broken too.
bool is_exact_utf8(std::string_view sequence, char32_t cp) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
    // Encoding the character again gives its shortest form. If the bytes C1 81 are read as "A",
    // they come back as the single byte 41 and do not match.
    std::string again;
    cp866::append_utf8(again, cp);
    return again == sequence;
}

std::optional<std::u32string> decode_line(std::string_view bytes) {
    std::u32string out;
    while (!bytes.empty()) {
        char32_t cp = 0;
        const std::size_t length = cp866::decode_utf8(bytes.data(), bytes.size(), cp);
        // A length of 0 has to leave the loop here: removing nothing from `bytes` would repeat the
        // same step forever.
        if (length == 0 || !is_exact_utf8(bytes.substr(0, length), cp)) return std::nullopt;
        out += cp;
        bytes.remove_prefix(length);
    }
    return out;
}

using Line = check::Line;
using Lines = std::vector<Line>;

std::size_t last_line_number(const Lines& lines) { return lines.empty() ? 1 : lines.back().number; }

// A file in another encoding would fail on nearly every line, so the first broken
// line stops the reading.
std::optional<Lines> read_source(const fs::path& path, Errors& errors) {
    const auto data = read_file(path);
    if (!data) {
        errors(1, "нет файла");
        return std::nullopt;
    }
    std::string_view rest = *data;
    // A byte order mark left in place would become part of the first line, which then could not
    // equal "PICTURE".
    if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
    Lines lines;
    for (std::string_view raw : source_lines(rest)) {
        auto text = decode_line(raw);
        if (!text) {
            // Each line read so far has been stored, so size() + 1 is the number of the current
            // one.
            errors(lines.size() + 1, "файл не в кодировке UTF-8: сохраните его как UTF-8");
            return std::nullopt;
        }
        // A tab is reported without stopping, so the file's other errors still come out. encode()
        // passes over it to avoid a second message.
        if (text->find(U'\t') != std::u32string::npos) errors(lines.size() + 1, "табуляция: замените её пробелами");
        lines.push_back({lines.size() + 1, std::move(*text)});
    }
    return lines;
}

// ------------------------------------------------------------- checking sources

// The code page 866 bytes of `text`, reporting each character it cannot hold once a
// line. `graphics` admits the glyphs of the control codes, which only the binary
// picture file can store.
std::string encode(std::u32string_view text, std::size_t line, bool graphics, Errors& errors) {
    std::string out;
    // The characters already named for this line. On an error the result is shorter than the text,
    // which does no harm because read_question() drops a question with errors.
    std::u32string reported;
    for (char32_t cp : text) {
        const int byte = cp866::byte_of(cp);
        if (byte >= 0 && (graphics || !is_control_byte(byte))) {
            out += static_cast<char>(byte);
            continue;
        }
        if (cp == U'\t' || reported.find(cp) != std::u32string::npos) continue;  // tabs are reported on reading
        reported += cp;
        if (byte < 0)
            errors(line, "символа " + shown(cp) + " нет в кодовой странице 866");
        else
            errors(line, "символ " + shown(cp) + " допустим только в картинке");
    }
    return out;
}

// The letter of a line of the form "X. text" (or "X." for an empty answer), with
// whether it was typed as a Cyrillic look-alike.
struct AnswerPrefix {
    char letter;
    bool cyrillic;
};

std::optional<AnswerPrefix> answer_prefix(std::u32string_view line) {
    // "B." and "B. text" pass, "B.text" does not: the third character, where there is one, must be
    // a space.
    if (line.size() < 2 || line[1] != U'.' || (line.size() > 2 && line[2] != U' ')) return std::nullopt;
    // Letters beyond E are let through on purpose, so that an "F. ..." among the answers can be
    // reported as one too many.
    if (line[0] >= U'A' && line[0] <= U'Z') return AnswerPrefix{static_cast<char>(line[0]), false};
    if (const auto latin = latin_twin(line[0])) return AnswerPrefix{*latin, true};
    return std::nullopt;
}

// Matches by the beginning only, so a misspelt "ANSWERS: B" reaches parse_key() and gets the
// message about the right form.
bool is_key_line(std::u32string_view line) { return line.starts_with(U"ANSWER"); }

bool looks_like_answer(const Line& line) {
    const auto prefix = answer_prefix(line.text);
    // The limit at E keeps a question line such as "X. ..." from being taken for the start of the
    // answers.
    return prefix && prefix->letter <= 'E';
}

// Where the answers begin: at the "A. " line, taking in answers put just before it
// so that they count as out of order rather than as question text; failing that
// (answer A missing), at the first line that looks like an answer or the ANSWER line.
std::size_t answers_start(const Lines& lines, std::size_t from) {
    // Gives the index of the first match from `from` on, or lines.size() where nothing matches;
    // the callers then see an empty answer block.
    const auto first = [&](auto wanted) {
        const auto start = lines.begin() + static_cast<std::ptrdiff_t>(from);
        return static_cast<std::size_t>(std::find_if(start, lines.end(), wanted) - lines.begin());
    };
    // A Cyrillic А counts as well, since answer_prefix() has already turned it into the Latin
    // letter. With the lines "text", "B. x", "A. y", "C. z" this finds index 2, and the loop below
    // steps back to 1, so B is reported as out of order.
    std::size_t a = first([](const Line& l) {
        const auto prefix = answer_prefix(l.text);
        return prefix && prefix->letter == 'A';
    });
    if (a == lines.size()) return first([](const Line& l) { return looks_like_answer(l) || is_key_line(l.text); });
    while (a > from && looks_like_answer(lines[a - 1])) --a;
    return a;
}

struct AnswerLine {
    char letter;
    std::size_t line;
    std::u32string text;
};

// The answers stand in source order, with repeated letters and letters beyond E still among them,
// because the reports below need them. key_line is set as soon as an ANSWER line is met, even if
// its letter could not be read and `key` stays 0.
struct AnswerBlock {
    std::vector<AnswerLine> answers;
    std::optional<std::size_t> key_line;
    char key = 0;
    std::vector<check::Acceptance> accepted;
};

// Needs a line that is_key_line() has accepted, since it removes the word's length without
// looking. "ANSWER: B" leaves ": B" and gives 'B'. Returns 0 when no letter can be made out.
char parse_key(const Line& line, Errors& errors) {
    std::u32string_view rest = line.text;
    rest.remove_prefix(std::u32string_view(U"ANSWER").size());
    if (rest.starts_with(U':')) {
        const auto letter = trimmed(rest.substr(1));
        if (letter.size() == 1 && letter[0] >= U'A' && letter[0] <= U'E') return static_cast<char>(letter[0]);
        if (letter.size() == 1 && latin_twin(letter[0])) {
            errors(line.number, "буква в строке ANSWER набрана кириллицей, нужна латинская");
            // The letter meant is clear, so it is returned, but the error already counted still
            // fails the file.
            return *latin_twin(letter[0]);
        }
    }
    errors(line.number, "строка ANSWER должна быть вида \"ANSWER: B\" с одной буквой от A до E");
    return 0;
}

// An author keeps a cue of the check by a line "ПРИНЯТО имя: причина" after ANSWER.
constexpr std::u32string_view kAcceptWord = U"ПРИНЯТО";

std::string cue_names() {
    std::string out;
    for (check::Cue cue : check::kCues) out += (out.empty() ? "" : ", ") + std::string(check::name(cue));
    return out;
}

void read_acceptance(const Line& line, AnswerBlock& block, Errors& errors) {
    // The lines come here by their first word alone, so what follows it is checked here. The cut
    // is at the first colon, and a reason may hold further ones.
    const std::u32string_view rest = std::u32string_view(line.text).substr(kAcceptWord.size());
    const auto colon = rest.find(U':');
    if (!rest.starts_with(U' ') || colon == std::u32string_view::npos) {
        errors(line.number, "строка ПРИНЯТО должна быть вида \"ПРИНЯТО имя: причина\"");
        return;
    }
    const auto name = trimmed(rest.substr(0, colon));
    const auto reason = trimmed(rest.substr(colon + 1));
    const auto cue = check::cue_named(name);
    if (!cue) {
        errors(line.number, "неизвестный признак \"" + utf8(name) + "\": бывают " + cue_names());
        return;
    }
    if (reason.empty()) {
        errors(line.number, "нет причины: после двоеточия напишите, почему признак оставлен");
        return;
    }
    // A cue can be accepted once per question, so there is a single reason to show for it in the
    // notes.
    for (const auto& earlier : block.accepted)
        if (earlier.cue == *cue) {
            errors(line.number, "признак \"" + std::string(check::name(*cue)) + "\" уже принят в строке " +
                                    std::to_string(earlier.line));
            return;
        }
    block.accepted.push_back({*cue, utf8(reason), line.number});
}

// Works in two phases. Until the ANSWER line each line that is not blank must be an answer; after
// it, a ПРИНЯТО line. Blank lines are allowed in both.
AnswerBlock read_answer_block(const Lines& lines, std::size_t from, Errors& errors) {
    AnswerBlock block;
    for (std::size_t i = from; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (block.key_line) {
            if (is_blank(line.text)) continue;
            if (line.text.starts_with(kAcceptWord)) {
                read_acceptance(line, block, errors);
                continue;
            }
            errors(line.number, "после строки ANSWER могут быть только строки ПРИНЯТО");
            // Stops at the first stray line after the key, so a block of leftover text gives one
            // message and not one for each line.
            break;
        }
        if (is_blank(line.text)) continue;
        if (is_key_line(line.text)) {
            block.key = parse_key(line, errors);
            // Set even when parse_key() failed, so the following lines are judged as standing
            // after the key and no message about a lacking ANSWER line is added.
            block.key_line = line.number;
        } else if (const auto prefix = answer_prefix(line.text)) {
            if (prefix->cyrillic) errors(line.number, "буква ответа набрана кириллицей, нужна латинская");
            // Skips the letter, the point and the space. For a bare "B." the minimum is 2, which
            // gives an empty text; substr(3) would throw.
            const auto text = std::u32string_view(line.text).substr(std::min<std::size_t>(3, line.text.size()));
            block.answers.push_back({prefix->letter, line.number, std::u32string(text)});
        } else {
            errors(line.number, "ожидался ответ вида \"B. текст\" или строка \"ANSWER: B\"");
        }
    }
    if (!block.key_line) errors(last_line_number(lines), "нет строки ANSWER");
    return block;
}

std::string letters_of(const AnswerBlock& block) {
    std::string letters;
    for (const auto& answer : block.answers) letters += answer.letter;
    return letters;
}

// The line a missing answer belongs at: that of the next answer after it, else the
// ANSWER line, else the end of the file.
std::size_t missing_answer_line(const AnswerBlock& block, char letter, const Lines& lines) {
    // With A, C, D and E present, a lacking B is reported at the line of C. An extra letter such
    // as F is no place to point at, hence the limit at E.
    for (const auto& answer : block.answers)
        if (answer.letter > letter && answer.letter <= 'E') return answer.line;
    return block.key_line.value_or(last_line_number(lines));
}

// Called when the letters are not exactly A to E once each. For "ABBDE" it reports the second B as
// extra and C as lacking, at the line of D.
void report_answer_set(const AnswerBlock& block, const Lines& lines, Errors& errors) {
    // One message for the whole block in place of five for the single letters.
    if (block.answers.empty()) {
        errors(block.key_line.value_or(last_line_number(lines)), "нет ответов: нужны строки от \"A. \" до \"E. \"");
        return;
    }
    std::string seen;
    for (const auto& answer : block.answers) {
        if (answer.letter > 'E' || seen.find(answer.letter) != std::string::npos)
            errors(answer.line, std::string("лишний ответ ") + answer.letter);
        seen += answer.letter;
    }
    for (char letter = 'A'; letter <= 'E'; ++letter)
        if (seen.find(letter) == std::string::npos)
            errors(missing_answer_line(block, letter, lines), std::string("нет ответа ") + letter);
}

// Relies on the letters being A to E once each, so the expected letter follows from the position.
// It stops at the first one out of place, because one swap displaces at least two answers.
void report_answer_order(const AnswerBlock& block, Errors& errors) {
    for (std::size_t i = 0; i < block.answers.size(); ++i) {
        const char expected = static_cast<char>('A' + i);
        if (block.answers[i].letter != expected) {
            errors(block.answers[i].line, std::string("ответы не по порядку: здесь должен быть ответ ") + expected);
            return;
        }
    }
}

std::string answer_bytes(const AnswerLine& answer, Errors& errors) {
    if (is_blank(answer.text)) errors(answer.line, std::string("пустой ответ ") + answer.letter);
    // Counted in characters, not UTF-8 bytes; each becomes one byte in code page 866, so this is
    // also the length in answer.txt.
    if (answer.text.size() > std::size_t{format::kAnswerWidth})
        errors(answer.line, std::string("ответ ") + answer.letter + " длиннее " + std::to_string(format::kAnswerWidth) +
                                " символов (" + std::to_string(answer.text.size()) + ")");
    return encode(answer.text, answer.line, false, errors);
}

// Reads the answers and the key from line index `from` on into `question`.
void read_answers(const Lines& lines, std::size_t from, Question& question, Errors& errors) {
    AnswerBlock block = read_answer_block(lines, from, errors);
    question.key = block.key;
    question.accepted = std::move(block.accepted);
    question.key_line = block.key_line.value_or(0);
    // Without a key the source's key keeps its default. This has no effect later, because
    // parse_key() or the search for the ANSWER line has already counted an error.
    if (block.key) question.source.key = static_cast<std::size_t>(block.key - 'A');
    std::string letters = letters_of(block);
    std::string sorted = letters;
    std::sort(sorted.begin(), sorted.end());
    // Sorting tells a wrong set from a wrong order. "ACBDE" sorts to "ABCDE", so only its order is
    // reported; anything else gets the messages about extra and lacking answers.
    if (sorted != "ABCDE")
        report_answer_set(block, lines, errors);
    else if (letters != "ABCDE")
        report_answer_order(block, errors);
    for (const auto& answer : block.answers) {
        // An index for F would be 5, one past the last of the five answers.
        if (answer.letter > 'E') continue;
        const auto index = static_cast<std::size_t>(answer.letter - 'A');
        question.answers[index] = answer_bytes(answer, errors);
        // The text is kept as written next to its encoded bytes, because the item-writing check
        // works on Unicode text and needs the line number for its findings.
        question.source.options[index] = {answer.line, answer.text};
    }
}

// ------------------------------------------------------------- text questions

std::string question_line_bytes(const Line& line, Errors& errors) {
    if (line.text.size() > std::size_t{format::kQuestionWidth})
        errors(line.number, "строка вопроса длиннее " + std::to_string(format::kQuestionWidth) + " символов (" +
                                std::to_string(line.text.size()) + ")");
    // In question.txt a line of just "E" ends a question, so such a line of text would split it in
    // two when the file is read.
    if (line.text == U"E") errors(line.number, "строка вопроса не может состоять из одной буквы E");
    return encode(line.text, line.number, false, errors);
}

// Takes the lines before index `end`. Blank lines in front of the answers are dropped first, so
// they do not count towards the limits below; those inside the text stay and count.
void read_question_text(const Lines& lines, std::size_t end, Question& question, Errors& errors) {
    while (end > 0 && is_blank(lines[end - 1].text)) --end;
    if (end == 0) {
        errors(1, "нет текста вопроса");
        return;
    }
    // The limit is 59 lines, so index 59 is the 60th, the first that is too many, and the message
    // points there.
    if (end > std::size_t{format::kMaxQuestionLines})
        errors(lines[format::kMaxQuestionLines].number,
               "в вопросе " + std::to_string(end) + " строк, а можно не больше " +
                   std::to_string(format::kMaxQuestionLines));
    if (end == std::size_t{format::kMisleadingQuestionLines})
        errors(lines[end - 1].number, "в вопросе ровно " + std::to_string(end) +
                                          " строк: последняя видна только после PgDn, хотя под вопросом "
                                          "остаётся пустая строка; сократите или удлините вопрос");
    for (std::size_t i = 0; i < end; ++i) {
        // Each line is stored twice: as code page 866 bytes for question.txt and as written, with
        // its number, for the item-writing check.
        question.text.push_back(question_line_bytes(lines[i], errors));
        question.source.stem.push_back(lines[i]);
    }
}

void read_text_question(const Lines& lines, Question& question, Errors& errors) {
    // Splits the file at one index: the lines before it are the question, the rest the answers.
    // Without any answer the index is lines.size(), and read_answers() then reports what is
    // lacking.
    const std::size_t start = answers_start(lines, 0);
    read_question_text(lines, start, question, errors);
    read_answers(lines, start, question, errors);
}

// ---------------------------------------------------------- picture questions

struct KeyEntry {
    // The colour pair of one legend character; the line is kept so that a second declaration can
    // name the first.
    std::uint8_t attribute;
    std::size_t line;
};
using Legend = std::map<char32_t, KeyEntry>;

// The position in kColourNames is the colour's number in the attribute byte, so the order of that
// table is part of the picture format. Latin capitals in `name` are lowered, while the table's
// names are compared as they stand.
std::optional<int> colour_number(std::u32string_view name) {
    for (std::size_t i = 0; i < std::size(kColourNames); ++i) {
        const std::string_view wanted = kColourNames[i];
        // The form of std::equal with both ends compares the lengths too, so a name that is only
        // the beginning of another does not match.
        const bool same = std::equal(name.begin(), name.end(), wanted.begin(), wanted.end(), [](char32_t a, char b) {
            return (a >= U'A' && a <= U'Z' ? a - U'A' + U'a' : a) == static_cast<char32_t>(b);
        });
        if (same) return static_cast<int>(i);
    }
    return std::nullopt;
}

std::optional<int> colour_of(std::u32string_view name, std::size_t line, Errors& errors) {
    const auto number = colour_number(name);
    if (!number) errors(line, "неизвестный цвет \"" + utf8(name) + "\"");
    return number;
}

constexpr std::string_view kKeyForm = "строка KEY должна быть вида \"KEY символ цвет фон\"";

std::uint8_t key_attribute(std::u32string_view fields_text, std::size_t line, Errors& errors) {
    // The text must go on with a space right after the legend character. "KEY ab red black" leaves
    // "b red black" and is refused.
    const auto fields = fields_text.starts_with(U' ') ? words(fields_text) : std::vector<std::u32string_view>{};
    if (fields.size() != 2) {
        errors(line, kKeyForm);
        return 0;
    }
    const auto foreground = colour_of(fields[0], line, errors);
    const auto background = colour_of(fields[1], line, errors);
    if (background && *background > kMaxBackground)
        errors(line, "фон \"" + utf8(fields[1]) + "\" не годится: для фона только цвета от black до lightgrey");
    // The foreground takes the low four bits, the background the next ones: colours 14 and 1 give
    // 14 + 16 = 30, or 0x1E. An unknown colour counts as 0 here, with its error already reported.
    return static_cast<std::uint8_t>(foreground.value_or(0) | (background.value_or(0) << 4));
}

void read_key_entry(const Line& line, Legend& legend, Errors& errors) {
    const std::u32string_view text = line.text;
    if (text.size() < 5 || !text.starts_with(U"KEY ")) {
        errors(line.number, kKeyForm);
        return;
    }
    // Taken by position and not by splitting into words, so that a space can be a legend character
    // too.
    const char32_t ch = text[4];
    if (const auto earlier = legend.find(ch); earlier != legend.end()) {
        errors(line.number, "символ " + shown(ch) + " уже объявлен в строке " + std::to_string(earlier->second.line));
        return;
    }
    // Declared even when its colours are wrong, so that its cells are not each
    // reported as undeclared on top.
    legend[ch] = {key_attribute(text.substr(5), line.number, errors), line.number};
}

// Goes through the lines between PICTURE and TEXT. Whatever starts with "KEY" goes to
// read_key_entry(), even without the space, so a misspelt line gets the message about its form.
Legend read_legend(const Lines& lines, std::size_t from, std::size_t end, Errors& errors) {
    Legend legend;
    for (std::size_t i = from; i < end; ++i) {
        if (lines[i].text.starts_with(U"KEY"))
            read_key_entry(lines[i], legend, errors);
        else if (!is_blank(lines[i].text))
            errors(lines[i].number, "между PICTURE и TEXT могут быть только строки KEY");
    }
    return legend;
}

struct Row {
    std::size_t line;
    std::u32string cells;
};

std::optional<Row> read_row(const Line& line, Errors& errors) {
    const std::u32string& text = line.text;
    // The size is tested first: a lone "|" would pass as both first and last character, and size()
    // - 2 would then wrap round to a huge number.
    if (text.size() < 2 || text.front() != U'|' || text.back() != U'|') {
        errors(line.number, "строка картинки должна начинаться и кончаться знаком |");
        return std::nullopt;
    }
    // With its two bars a row is 76 characters long. The bars make spaces at the end of a row
    // visible and countable.
    if (text.size() - 2 != std::size_t{format::kPictureColumns}) {
        errors(line.number, "в строке картинки " + std::to_string(text.size() - 2) +
                                " символов между знаками |, нужно " + std::to_string(format::kPictureColumns));
        return std::nullopt;
    }
    return Row{line.number, text.substr(1, format::kPictureColumns)};
}

// The rows of the layer whose header is at index `header`, up to index `end`.
// Empty lines are not rows: a picture's blank row is written as |spaces|.
std::vector<Row> read_layer(const Lines& lines, std::size_t header, std::size_t end, std::size_t height,
                            Errors& errors) {
    std::vector<Row> rows;
    std::size_t count = 0;
    for (std::size_t i = header + 1; i < end; ++i) {
        if (lines[i].text.empty()) continue;
        // Counts a row before it is checked, so a malformed one gets its own message but does not
        // also make the layer look one row short.
        ++count;
        if (auto row = read_row(lines[i], errors)) rows.push_back(std::move(*row));
    }
    if (count != height)
        errors(lines[header].number, "в слое " + utf8(lines[header].text) + " " + std::to_string(count) +
                                         " строк, нужно " + std::to_string(height));
    return rows;
}

// `reported` is shared by all rows of a picture, so an undeclared character is named once a
// picture, at the first row that holds it. encode() starts afresh on each line instead.
std::string row_attributes(const Row& row, const Legend& legend, std::u32string& reported, Errors& errors) {
    std::string out;
    for (char32_t ch : row.cells) {
        if (const auto entry = legend.find(ch); entry != legend.end()) {
            out += static_cast<char>(entry->second.attribute);
        } else if (reported.find(ch) == std::u32string::npos) {
            reported += ch;
            errors(row.line, "символ " + shown(ch) + " в слое COLOURS не объявлен строкой KEY");
        }
    }
    return out;
}

std::string picture_cells(const std::vector<Row>& text, const std::vector<Row>& colours, const Legend& legend,
                          Errors& errors) {
    std::string cells;
    std::u32string reported;
    // Runs to the longer of the two layers, so that the rows beyond the shorter one still have
    // their characters checked.
    for (std::size_t r = 0; r < std::max(text.size(), colours.size()); ++r) {
        const std::string chars = r < text.size() ? encode(text[r].cells, text[r].line, true, errors) : "";
        const std::string attributes = r < colours.size() ? row_attributes(colours[r], legend, reported, errors) : "";
        // Pairs up only what both layers gave. Without errors that is 74 cells, or 148 bytes, a
        // row; after an error the strings may be shorter, but then the question is not used.
        for (std::size_t c = 0; c < std::min(chars.size(), attributes.size()); ++c) {
            cells += chars[c];
            cells += attributes[c];
        }
    }
    return cells;
}

std::optional<std::size_t> find_line(const Lines& lines, std::size_t from, std::u32string_view wanted) {
    for (std::size_t i = from; i < lines.size(); ++i)
        if (lines[i].text == wanted) return i;
    return std::nullopt;
}

// Expects PICTURE, the KEY lines, TEXT with its rows, COLOURS with its rows, then the answers. The
// headers are found first, since each part is read up to the index of the next.
void read_picture_question(const Lines& lines, Question& question, Errors& errors) {
    if (lines.empty() || lines[0].text != U"PICTURE") {
        errors(1, "вопрос-картинка должен начинаться строкой PICTURE");
        return;
    }
    const auto text_at = find_line(lines, 1, U"TEXT");
    // COLOURS is looked for only behind TEXT, so at the message below a found TEXT means that
    // COLOURS is what the file lacks.
    const auto colours_at = text_at ? find_line(lines, *text_at + 1, U"COLOURS") : std::nullopt;
    if (!colours_at) {
        errors(last_line_number(lines), text_at ? "нет строки COLOURS" : "нет строки TEXT");
        return;
    }
    const std::size_t height = picture_height(question.number);
    // The colour rows end where the answers begin. Rows start with '|' and so cannot pass for
    // answers.
    const std::size_t answers_at = answers_start(lines, *colours_at + 1);
    const Legend legend = read_legend(lines, 1, *text_at, errors);
    const auto text_rows = read_layer(lines, *text_at, *colours_at, height, errors);
    const auto colour_rows = read_layer(lines, *colours_at, answers_at, height, errors);
    question.cells = picture_cells(text_rows, colour_rows, legend, errors);
    // The item-writing check sees a picture as its characters without the colours, each row with
    // its line in the source.
    for (const Row& row : text_rows) question.source.stem.push_back({row.line, row.cells});
    read_answers(lines, answers_at, question, errors);
}

// ---------------------------------------------------------------------- build

std::string source_name(int number) { return (number < 10 ? "0" : "") + std::to_string(number) + ".txt"; }

std::optional<Question> read_question(const fs::path& source_dir, int number, Reporter& reporter) {
    const fs::path path = source_dir / source_name(number);
    // Counts this file's errors apart from the run's, so one broken source does not make the next
    // ones look broken.
    Errors errors(reporter, path);
    const auto lines = read_source(path, errors);
    if (!lines) return std::nullopt;
    Question question;
    question.number = number;
    if (format::is_picture(number))
        read_picture_question(*lines, question, errors);
    else
        read_text_question(*lines, question, errors);
    // A question is handed on only when its file gave no error, so the code after this may rely on
    // five answers, a key and, for a picture, all cells.
    if (errors.any()) return std::nullopt;
    return question;
}

// The counterpart of question_entries(): each text question is followed by an "E" line. The
// pictures are skipped entirely, without an empty entry, so the file holds 78 entries and not 80.
std::string question_file(const std::vector<Question>& questions) {
    std::string out;
    for (const auto& question : questions) {
        if (format::is_picture(question.number)) continue;
        for (const auto& line : question.text) out += line + "\r\n";
        out += "E\r\n";
    }
    return out;
}

// The pictures have answers too, so all 80 questions write five lines each, 400 in all.
std::string answer_file(const std::vector<Question>& questions) {
    std::string out;
    for (const auto& question : questions)
        for (const auto& answer : question.answers) out += answer + "\r\n";
    return out;
}

std::string picture_file(const std::vector<Question>& questions) {
    std::string out;
    // Looks a picture up by its number, so the vector must hold all questions in order from 1. The
    // two parts come to (48 + 30) * 148 = 11544 bytes, the size check_cells() demands.
    for (int number : kPictureQuestions) out += questions[static_cast<std::size_t>(number - 1)].cells;
    return out;
}

// An initialiser with a 0 in front, so that the letter of question n stands at index n.
// key_letters() reads it back by the quotes and so passes over the 0.
std::string key_file(const std::vector<Question>& questions) {
    std::string out = "{0";
    for (const auto& question : questions) out += std::string(", '") + question.key + "'";
    return out + "}\n";
}

// For each question, whether its answers keep their order when the test shows them
// in an order drawn for the attempt: those whose options are numbers, and the pictures,
// whose answers go with what they show. "1" or "0" at question n, byte 0 unused.
std::string order_file(const std::vector<Question>& questions) {
    std::string out = "{0";
    for (const auto& question : questions)
        out += format::is_picture(question.number) || check::keeps_its_order(question.source) ? ", '1'" : ", '0'";
    return out + "}\n";
}

// Rewriting an unchanged file would make everything that includes it recompile.
bool write_if_changed(const fs::path& path, const std::string& content) {
    // A file that does not exist compares unequal even to empty content, so an empty notes.txt is
    // still created.
    if (read_file(path) == content) return true;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // Flushing before the state is tested brings out a failure that would otherwise show up only
    // when the stream closes.
    return static_cast<bool>(out.flush());
}

bool write_all(const std::vector<std::pair<fs::path, std::string>>& files, Reporter& reporter) {
    // Goes on after a failure, so every file that could not be written is named. The result
    // reflects the reporter's whole count, so it should be passed in without earlier errors.
    for (const auto& [path, content] : files)
        if (!write_if_changed(path, content)) reporter.error(path, 1, "не удалось записать файл");
    return reporter.count() == 0;
}

// ----------------------------------------------------------------- the check

struct Checked {
    // Runs parallel to the vector of questions: the reports and the notes use one index for both,
    // so neither may be reordered alone.
    std::vector<check::Review> reviews;  // question by question
    check::Balance balance;
    check::Figures figures;
};

Checked run_check(const std::vector<Question>& questions) {
    Checked out;
    std::vector<std::vector<check::Finding>> findings;
    std::vector<std::size_t> keys;
    for (const Question& question : questions) {
        out.reviews.push_back(check::review(question.source, question.accepted));
        auto& found = findings.emplace_back();
        // Findings that their author accepted go into the figures as well, because a candidate can
        // follow a kept cue like any other.
        for (const auto& verdict : out.reviews.back().verdicts) found.push_back(verdict.finding);
        keys.push_back(question.source.key);
    }
    // Both need the whole test and therefore come after the loop: the balance looks at runs of
    // neighbouring keys, the figures at sums over all questions.
    out.balance = check::key_balance(keys);
    out.figures = check::figures(findings, keys);
    return out;
}

std::string unused_acceptance(const check::Acceptance& acceptance) {
    return "признак \"" + std::string(check::name(acceptance.cue)) + "\" принят, но в вопросе его нет";
}

// What the balance of the key's letters asks of an author; returns how many.
std::size_t report_balance(const fs::path& source_dir, const std::vector<Question>& questions,
                           const check::Balance& balance) {
    std::size_t count = 0;
    for (std::size_t letter = 0; letter < balance.counts.size(); ++letter) {
        const int n = balance.counts[letter];
        if (n >= balance.fewest && n <= balance.most) continue;
        // Reported against the folder, since the count of a letter belongs to no single file. With
        // 80 questions a fifth is 16, and a slack of 2 allows 14 to 18.
        say(source_dir.string(), std::string("ключ ") + static_cast<char>('A' + letter) + " в " + std::to_string(n) +
                                     " вопросах из " + std::to_string(questions.size()) + ", можно от " +
                                     std::to_string(balance.fewest) + " до " + std::to_string(balance.most));
        ++count;
    }
    // The indexes count from 0 and lead back to the question, whose ANSWER line is the place an
    // author would change.
    for (std::size_t q : balance.runs) {
        const Question& question = questions[q];
        say(at_line(source_dir / source_name(question.number), question.key_line),
            std::string("ключ ") + question.key + " больше " + std::to_string(check::kLongestKeyRun) +
                " раз подряд");
        ++count;
    }
    return count;
}

// What an author has to act on, in the form of the tools' other messages: each cue
// that gives a key away or breaks a rule and that no ПРИНЯТО line keeps, each
// ПРИНЯТО line whose cue is gone, and the key's balance. Returns how many.
std::size_t report_findings(const fs::path& source_dir, const std::vector<Question>& questions,
                            const Checked& checked) {
    // The number returned covers open cues, ПРИНЯТО lines without a cue and faults of the balance
    // together; passes_check() needs to know only whether it is zero.
    std::size_t count = 0;
    for (std::size_t q = 0; q < questions.size(); ++q) {
        const fs::path file = source_dir / source_name(questions[q].number);
        for (const auto& verdict : checked.reviews[q].verdicts) {
            if (!check::open(verdict)) continue;
            say(at_line(file, verdict.finding.line), check::describe(verdict.finding, questions[q].source.key));
            ++count;
        }
        for (const auto& unused : checked.reviews[q].unused) {
            say(at_line(file, unused.line), unused_acceptance(unused) + ": уберите строку ПРИНЯТО");
            ++count;
        }
    }
    return count + report_balance(source_dir, questions, checked.balance);
}

// Reports the check's findings; whether the run goes on: with none, or as warnings.
bool passes_check(const fs::path& source_dir, const std::vector<Question>& questions, const Checked& checked,
                  bool strict) {
    // The messages are printed in either mode; `strict` decides just the closing line and whether
    // the run may go on.
    const std::size_t open = report_findings(source_dir, questions, checked);
    if (open == 0) return true;
    std::cerr << "makematerial: признаков и нарушений баланса ключа, не принятых строкой ПРИНЯТО: " << open
              << (strict ? " (--strict: это ошибки)\n" : " (это предупреждения; с --strict они ошибки)\n");
    return !strict;
}

// What an author may want to know of a question that is not wrong, one line a note
// ("7: ..."), for the proof sheet: a text that the candidate has to page through, and
// every cue the check finds in it, with the reason where its author kept it. The
// notes name keys: they are for the authors, never for candidates.
std::string notes_file(const std::vector<Question>& questions, const Checked& checked) {
    // The notes are made of all verdicts, open and accepted, unlike report_findings(), which
    // passes over the accepted ones.
    std::string out;
    for (std::size_t q = 0; q < questions.size(); ++q) {
        const Question& question = questions[q];
        const std::string n = std::to_string(question.number) + ": ";
        // Zero for a picture, so the note on long texts is for text questions only. A text of 25
        // lines shows 19 and leaves 6 to page to.
        const std::size_t lines = question.text.size();
        if (lines > std::size_t{format::kViewLines})
            out += n + "длинный текст: строк " + std::to_string(lines) + ", на экране " +
                   std::to_string(format::kViewLines) + ", остальное листается клавишей PgDn (ещё строк: " +
                   std::to_string(lines - format::kViewLines) + ")\n";
        for (const auto& verdict : checked.reviews[q].verdicts) {
            out += n + check::describe(verdict.finding, question.source.key);
            // The reason is there only where a ПРИНЯТО line kept the cue; otherwise the note ends
            // with the description.
            if (verdict.accepted) out += "; принято: " + *verdict.accepted;
            out += "\n";
        }
        for (const auto& unused : checked.reviews[q].unused) out += n + unused_acceptance(unused) + "\n";
    }
    return out;
}

// ------------------------------------------------------------ the figures

std::string decimal(double value) {
    // Rounds to tenths first and then splits, so a carry reaches the whole part: 17.96 becomes 180
    // tenths and "18,0". Meant for values from zero up, since a negative remainder would bring its
    // own minus sign.
    const long tenths = std::lround(value * 10);
    return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10);
}

std::string percent(double share) { return std::to_string(std::lround(share * 100)) + " %"; }

// Counts the bytes that begin a character, leaving out UTF-8 continuation bytes (10xxxxxx). "ключ"
// has 8 bytes and 4 columns, so padding by size() would leave the table crooked.
std::size_t columns(std::string_view utf8_text) {
    const auto starts_character = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
    return static_cast<std::size_t>(std::count_if(utf8_text.begin(), utf8_text.end(), starts_character));
}

std::string padded(std::string text, std::size_t width) {
    const std::size_t used = columns(text);
    // A text already wider than the column is returned whole; the test keeps the unsigned
    // subtraction from wrapping round.
    return text + std::string(width > used ? width - used : 0, ' ');
}

std::string score_phrase(const check::Score& score) {
    return std::to_string(score.score) + " очков, \"" + std::string(score.grade) + "\"";
}

std::string balance_lines(const std::vector<Question>& questions, const check::Balance& balance) {
    std::string out = "буквы ключа:";
    for (std::size_t letter = 0; letter < balance.counts.size(); ++letter)
        out += std::string(letter ? ", " : " ") + static_cast<char>('A' + letter) + " " +
               std::to_string(balance.counts[letter]);
    out += " (можно от " + std::to_string(balance.fewest) + " до " + std::to_string(balance.most) + " каждой)\n";
    out += "одна буква больше " + std::to_string(check::kLongestKeyRun) + " раз подряд: ";
    if (balance.runs.empty()) return out + "нет\n";
    // Names the question at which the run becomes too long, by its number and not by its index.
    for (std::size_t k = 0; k < balance.runs.size(); ++k)
        out += (k ? ", " : "") + std::string("к вопросу ") + std::to_string(questions[balance.runs[k]].number);
    return out + "\n";
}

// Cues that pick an option in this many questions or more are held to the target.
constexpr int kEnoughQuestions = 10;
constexpr double kTargetShare = 0.30;

std::string rates_table(const check::Figures& figures) {
    const std::vector<std::string> heading = {"признак", "выбирает в вопросах", "ключ - единственный выбор",
                                              "ключ среди выбранных", "доля ключа"};
    std::vector<std::vector<std::string>> rows = {heading};
    for (check::Cue cue : check::kCues) {
        const check::CueRate& rate = figures.rates[static_cast<std::size_t>(cue)];
        // A cue that picks nowhere gets no row, which also keeps the next division from dividing
        // by zero.
        if (rate.questions == 0) continue;
        // The average share of the key in the cue's picks. A cue that picks the key alone in one
        // question and ties it with one other option in a second has 1 + 0.5 over 2, or 75 %.
        const double share = rate.expected / rate.questions;
        // Below ten questions the share is shown but not judged. The comparison uses the unrounded
        // share, so 0.304 prints as 30 % and is still marked as above the target.
        const bool held = rate.questions >= kEnoughQuestions;
        rows.push_back({std::string(check::name(cue)), std::to_string(rate.questions), std::to_string(rate.key_alone),
                        std::to_string(rate.key_among),
                        percent(share) + (held && share > kTargetShare ? " - больше цели" : "")});
    }
    // The heading is the first row and counts in the widths like the others. All rows must be
    // known before the first can be padded, hence the two passes.
    std::vector<std::size_t> widths(heading.size());
    for (const auto& row : rows)
        for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], columns(row[c]));
    std::string out;
    for (const auto& row : rows) {
        // Two spaces separate the columns; the last one is not padded, so lines do not end in
        // spaces.
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c)
            line += c + 1 < row.size() ? padded(row[c], widths[c] + 2) : row[c];
        out += line + "\n";
    }
    return out + "(доля ключа: сколько раз из ста выбор признака - ключ, при ничьей выбор делится поровну; "
                 "у признака, выбирающего в " +
           std::to_string(kEnoughQuestions) + " вопросах и больше, цель - не больше " + percent(kTargetShare) +
           ", у угадывания - " + percent(1.0 / format::kAnswers) + ")\n";
}

std::string summary(const std::vector<Question>& questions, const Checked& checked) {
    const check::Figures& f = checked.figures;
    const std::string total = std::to_string(questions.size());
    return balance_lines(questions, checked.balance) +
           "кандидат, который ничего не знает и идёт за признаками: верных в среднем " + decimal(f.expected_right) +
           " из " + total + "; при " + std::to_string(f.at_expected.right) + " верных - " +
           score_phrase(f.at_expected) + "\n" + "кандидат, который угадывает: " + std::to_string(f.blind.right) +
           " верных, " + score_phrase(f.blind) + "\n" + rates_table(f);
}

// ----------------------------------------------------------------- commands

std::optional<std::vector<Question>> read_questions(const fs::path& source_dir) {
    // One reporter for all the sources, so a single run shows the errors of all 80 files.
    Reporter reporter;
    std::vector<Question> questions;
    for (int number = 1; number <= format::kQuestions; ++number)
        if (auto question = read_question(source_dir, number, reporter)) questions.push_back(std::move(*question));
    // Every source that gave no question has counted an error, so what is returned holds all 80
    // questions, in order. The code that indexes by number - 1 depends on this.
    if (reporter.count() != 0) return std::nullopt;
    return questions;
}

int build(const fs::path& source_dir, const fs::path& out_dir, bool strict) {
    const auto questions = read_questions(source_dir);
    if (!questions) return 1;
    // The check runs before the output folder is touched, so a refused build leaves earlier output
    // as it was.
    const Checked checked = run_check(*questions);
    if (!passes_check(source_dir, *questions, checked, strict)) return 1;
    // Does nothing if the folder is there already; a failure throws and ends in main()'s handler.
    fs::create_directories(out_dir);
    Reporter reporter;
    const bool written = write_all({{out_dir / "question.txt", question_file(*questions)},
                                    {out_dir / "answer.txt", answer_file(*questions)},
                                    {out_dir / "q45_46.txt", picture_file(*questions)},
                                    {out_dir / "answer_key.inc", key_file(*questions)},
                                    {out_dir / "kept_order.inc", order_file(*questions)},
                                    {out_dir / "notes.txt", notes_file(*questions, checked)}},
                                   reporter);
    return written ? 0 : 1;
}

int check_sources(const fs::path& source_dir, bool strict) {
    const auto questions = read_questions(source_dir);
    if (!questions) return 1;
    const Checked checked = run_check(*questions);
    const bool passed = passes_check(source_dir, *questions, checked, strict);
    // Printed even if --strict has failed the run. The summary goes to standard output and the
    // findings to standard error, so either can be redirected alone.
    std::cout << summary(*questions, checked);
    return passed ? 0 : 1;
}

// --------------------------------------------------------------------- unpack

std::optional<std::string> read_data_file(const fs::path& path, Reporter& reporter) {
    auto data = read_file(path);
    if (!data) reporter.error(path, 1, "нет файла");
    return data;
}

// Splits question.txt at its "E" terminator lines.
std::vector<std::vector<std::string>> question_entries(const fs::path& path, std::string_view data,
                                                       Reporter& reporter) {
    // Starts with one open entry, and each "E" opens the next. The lines "a", "E", "b", "E" give
    // "a", "b" and an empty entry, which pop_back() removes; if that last entry holds text, its
    // "E" is lacking.
    std::vector<std::vector<std::string>> entries(1);
    const auto lines = material::text_lines(data);
    for (const std::string& line : lines) {
        if (line == "E")
            entries.emplace_back();
        else
            entries.back().emplace_back(line);
    }
    if (!entries.back().empty()) reporter.error(path, lines.size(), "последний вопрос без строки E");
    entries.pop_back();
    if (entries.size() != std::size_t{format::kTextQuestions})
        reporter.error(
            path, lines.size(),
            "в файле " + std::to_string(entries.size()) + " вопросов, нужно " + std::to_string(format::kTextQuestions));
    return entries;
}

// Only the number of lines is checked. assemble() finds an answer by position alone, so one line
// too few would shift all the answers behind it.
std::vector<std::string> answer_lines(const fs::path& path, std::string_view data, Reporter& reporter) {
    auto lines = material::text_lines(data);
    if (lines.size() != std::size_t{format::kQuestions * format::kAnswers})
        reporter.error(path, lines.size(),
                       "в файле " + std::to_string(lines.size()) + " строк, нужно " +
                           std::to_string(format::kQuestions * format::kAnswers));
    return lines;
}

// The letters of an initialiser like {0, 'A', 'D', ...}.
std::string key_letters(const fs::path& path, std::string_view data, Reporter& reporter) {
    std::string letters;
    for (std::size_t i = 0; i + 2 < data.size(); ++i) {
        if (data[i] != '\'' || data[i + 2] != '\'') continue;
        letters += data[i + 1];
        // Together with the loop's own step this passes the closing quote. Otherwise, in
        // "'A','D'", that quote, the comma and the next quote would be read as a letter ','.
        i += 2;
    }
    const bool valid = std::all_of(letters.begin(), letters.end(), [](char c) { return c >= 'A' && c <= 'E'; });
    // Count and range are tested together, so other quoted characters in the file fail here and do
    // not end up as keys.
    if (letters.size() != std::size_t{format::kQuestions} || !valid)
        reporter.error(path, 1, "нужно " + std::to_string(format::kQuestions) + " букв от A до E в кавычках");
    return letters;
}

// A cell the build cannot have written would not survive a trip through a source.
void check_cells(const fs::path& path, std::string_view cells, Reporter& reporter) {
    // Comes first because the loop below reads cells in pairs: the exact size is even, so i + 1
    // stays inside the data.
    if (cells.size() != format::kPictureFileBytes) {
        reporter.error(path, 1,
                       "размер " + std::to_string(cells.size()) + " байт, нужно " +
                           std::to_string(format::kPictureFileBytes));
        return;
    }
    for (std::size_t i = 0; i < cells.size(); i += 2) {
        // The build keeps backgrounds at 7 or below, so an attribute with its top bit set cannot
        // come from it. The first such cell ends the search.
        if (cells[i] == 0 || (static_cast<std::uint8_t>(cells[i + 1]) & 0x80) != 0) {
            reporter.error(path, 1, "ячейка " + std::to_string(i / 2) + ": байт 0 или атрибут со старшим битом");
            return;
        }
    }
}

// Indexes without checks. read_data() must have confirmed 78 entries, 400 answers, 80 letters and
// the full picture size before calling this.
std::vector<Question> assemble(const std::vector<std::vector<std::string>>& entries,
                               const std::vector<std::string>& answers, std::string_view cells,
                               std::string_view key) {
    std::vector<Question> questions;
    auto entry = entries.begin();
    for (int number = 1; number <= format::kQuestions; ++number) {
        Question question;
        question.number = number;
        if (!format::is_picture(number)) question.text = *entry++;
        const auto index = static_cast<std::size_t>(number - 1);
        for (std::size_t a = 0; a < format::kAnswers; ++a) question.answers[a] = answers[index * format::kAnswers + a];
        question.key = key[index];
        questions.push_back(std::move(question));
    }
    // Cuts the pictures off the front in file order: 48 * 148 = 7104 bytes for question 45, then
    // 30 * 148 = 4440 for question 46.
    for (int number : kPictureQuestions) {
        const std::size_t size = picture_height(number) * format::kPictureRowBytes;
        questions[static_cast<std::size_t>(number - 1)].cells = cells.substr(0, size);
        cells.remove_prefix(size);
    }
    return questions;
}

std::optional<std::vector<Question>> read_data(const fs::path& data_dir, const fs::path& key_inc) {
    Reporter reporter;
    const fs::path question_path = data_dir / "question.txt";
    const fs::path answer_path = data_dir / "answer.txt";
    const fs::path picture_path = data_dir / "q45_46.txt";
    const auto question_data = read_data_file(question_path, reporter);
    const auto answer_data = read_data_file(answer_path, reporter);
    const auto picture_data = read_data_file(picture_path, reporter);
    const auto key_data = read_data_file(key_inc, reporter);
    // Checked in two stages: first that all four files could be read, since the next lines
    // dereference them, then that their contents have the right shape.
    if (reporter.count() != 0) return std::nullopt;
    const auto entries = question_entries(question_path, *question_data, reporter);
    const auto answers = answer_lines(answer_path, *answer_data, reporter);
    const auto key = key_letters(key_inc, *key_data, reporter);
    check_cells(picture_path, *picture_data, reporter);
    if (reporter.count() != 0) return std::nullopt;
    return assemble(entries, answers, *picture_data, key);
}

// Legend characters, given to a picture's attributes in ascending order; 62 letters
// and digits, then Cyrillic, so that all 128 possible attributes have one.
char32_t legend_char(std::size_t index) {
    // Index 10 is 'a', index 61 'Z', index 62 U+0410 and index 127 U+0451, so no two of the 128
    // share a character.
    static constexpr std::string_view kPreferred = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    return index < kPreferred.size() ? static_cast<char32_t>(kPreferred[index])
                                     : static_cast<char32_t>(U'\u0410' + (index - kPreferred.size()));
}

std::map<std::uint8_t, char32_t> picture_legend(std::string_view cells) {
    std::set<std::uint8_t> attributes;
    // Starts at 1 and steps by 2 to take the attribute bytes only. The set sorts them and removes
    // repeats, so the same cells give the same legend each time.
    for (std::size_t i = 1; i < cells.size(); i += 2) attributes.insert(static_cast<std::uint8_t>(cells[i]));
    std::map<std::uint8_t, char32_t> legend;
    // In an assignment the right side is evaluated first, so size() is read before operator[] adds
    // the new entry, and the first attribute gets index 0.
    for (std::uint8_t attribute : attributes) legend[attribute] = legend_char(legend.size());
    return legend;
}

// Writes the form that read_picture_question() reads: one KEY line per attribute, then the
// characters and the colours as two layers of rows between bars.
std::string picture_source(const Question& question) {
    const auto legend = picture_legend(question.cells);
    std::string out = "PICTURE\n";
    // The low four bits name the foreground and the rest the background. check_cells() has refused
    // attributes with the top bit set, so the second index stays within 0 to 7.
    for (const auto& [attribute, ch] : legend)
        out += "KEY " + utf8(std::u32string(1, ch)) + " " + std::string(kColourNames[attribute & 0xF]) + " " +
               std::string(kColourNames[attribute >> 4]) + "\n";
    std::string text = "TEXT\n";
    std::string colours = "COLOURS\n";
    for (std::size_t start = 0; start < question.cells.size(); start += format::kPictureRowBytes) {
        text += "|";
        colours += "|";
        for (std::size_t i = start; i < start + format::kPictureRowBytes; i += 2) {
            // glyph() gives codes below 0x20 a visible character as well, so that they can stand
            // in a text file; encode() accepts them back only with `graphics` set.
            cp866::append_utf8(text, cp866::glyph(static_cast<std::uint8_t>(question.cells[i])));
            // The legend was made from these same cells, so at() finds every attribute.
            cp866::append_utf8(colours, legend.at(static_cast<std::uint8_t>(question.cells[i + 1])));
        }
        text += "|\n";
        colours += "|\n";
    }
    return out + text + colours;
}

std::string answers_source(const Question& question) {
    std::string out;
    for (std::size_t a = 0; a < format::kAnswers; ++a)
        out += std::string(1, static_cast<char>('A' + a)) + ". " + cp866::to_utf8(question.answers[a]) + "\n";
    return out + "ANSWER: " + question.key + "\n";
}

// Writes no "E" line, which belongs to question.txt alone, and no ПРИНЯТО lines, since the data
// files do not carry them.
std::string question_source(const Question& question) {
    if (format::is_picture(question.number)) return picture_source(question) + answers_source(question);
    std::string out;
    for (const auto& line : question.text) out += cp866::to_utf8(line) + "\n";
    return out + answers_source(question);
}

int unpack(const fs::path& data_dir, const fs::path& key_inc, const fs::path& out_dir) {
    const auto questions = read_data(data_dir, key_inc);
    if (!questions) return 1;
    fs::create_directories(out_dir);
    Reporter reporter;
    // All sources are made in memory before the first is written, so an error in the data cannot
    // leave the folder half filled.
    std::vector<std::pair<fs::path, std::string>> files;
    for (const auto& question : *questions)
        files.emplace_back(out_dir / source_name(question.number), question_source(question));
    return write_all(files, reporter) ? 0 : 1;
}

// The usage, on standard output when asked for and with status 0; on standard error
// with status 2 after a mistake.
int usage(bool asked) {
    (asked ? std::cout : std::cerr) << "использование:\n"
                                       "  makematerial build КАТАЛОГ_ИСХОДНИКОВ КАТАЛОГ_ВЫХОДА [--strict]\n"
                                       "  makematerial check КАТАЛОГ_ИСХОДНИКОВ [--strict]\n"
                                       "  makematerial unpack КАТАЛОГ_ДАННЫХ answer_key.inc КАТАЛОГ_ИСХОДНИКОВ\n";
    return asked ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const auto strict_at = std::find(args.begin(), args.end(), "--strict");
    const bool strict = strict_at != args.end();
    // Removed before the arguments are counted, so the option may stand anywhere. Only the first
    // is removed; a second one is caught below as a mistake.
    if (strict) args.erase(strict_at);
    const auto is_help = [](const std::string& arg) { return arg == "--help" || arg == "-h"; };
    // Must come before the test for a leading '-', which would treat "--help" as a mistake.
    if (std::any_of(args.begin(), args.end(), is_help)) return usage(true);
    // A word like an option is a mistake, not the name of a folder.
    if (std::any_of(args.begin(), args.end(), [](const std::string& arg) { return arg.starts_with("-"); }))
        return usage(false);
    // Failures that are thrown, such as a folder that cannot be created, end as one line and
    // status 1, apart from the status 2 of a wrong call.
    try {
        if (args.size() == 3 && args[0] == "build") return build(args[1], args[2], strict);
        if (args.size() == 2 && args[0] == "check") return check_sources(args[1], strict);
        // unpack runs no check, so --strict has no meaning for it and leads to the usage message.
        if (args.size() == 4 && args[0] == "unpack" && !strict) return unpack(args[1], args[2], args[3]);
    } catch (const std::exception& e) {
        std::cerr << "makematerial: " << e.what() << '\n';
        return 1;
    }
    return usage(false);
}
