// The option table, and the command line read by it. CLI11 splits the words into
// options, their values and the words left over; what is wrong with them is found
// here, where the table says it in the program's words.
#include "options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

#include "format.h"
#include "text.h"

namespace commands {
namespace {

struct OptionRow {
    Option option;
    const char* name;
    const char* needs;  // what must follow an option that takes a value; none for a flag
    bool blanks_are_nothing = false;  // a value of blanks alone is no value (a name's)
    int most = 0;  // for a whole number from 1 to `most`; 0 for any other value
    bool letter = false;  // for an answer's letter, 'A' to 'E'
};

// More attempts than a test centre would ever let a candidate make, or grant at once,
// are a mistake in the command line; so are more minutes at once than ten hours, over
// three times the test's own.
constexpr int kMostAttempts = 100;
constexpr int kMostMinutes = 600;

constexpr OptionRow kOptions[] = {
    {Option::kRecord, "--record", "нужно имя файла или адрес базы"},
    {Option::kNoRecord, "--no-record", nullptr},
    {Option::kCandidate, "--candidate", "нужно имя кандидата", true},
    {Option::kMaterial, "--material", "нужна папка"},
    {Option::kAttempts, "--attempts", "нужно число попыток", false, kMostAttempts},
    {Option::kShuffle, "--shuffle", nullptr},
    {Option::kReason, "--reason", "нужна причина", true},
    {Option::kMinutes, "--minutes", "нужно число минут", false, kMostMinutes},
    {Option::kEveryAttempt, "--every-attempt", nullptr},
    {Option::kCsv, "--csv", nullptr},
    {Option::kHtml, "--html", "нужно имя файла (или - для стандартного вывода)"},
    {Option::kText, "--text", "нужна папка"},
    {Option::kTables, "--tables", "нужна папка"},
    {Option::kAllAttempts, "--all-attempts", nullptr},
    {Option::kKey, "--key", "нужна буква ответа", false, 0, true},
    {Option::kAccept, "--accept", "нужна буква ответа", false, 0, true},
    {Option::kCreditAll, "--credit-all", nullptr},
    {Option::kUndo, "--undo", nullptr},
    {Option::kDryRun, "--dry-run", nullptr},
    {Option::kWatch, "--watch", nullptr},
};

const OptionRow& row_of(Option option) {
    return *std::find_if(std::begin(kOptions), std::end(kOptions), [option](const OptionRow& row) { return row.option == option; });
}

// What CLI11 gives a flag given without a value.
constexpr const char* kFlagGiven = "true";
// The name of the words that belong to no option, for CLI11.
constexpr const char* kWords = "words";

// The answer's letter that `value` is, if it is one.
std::optional<char> answer_letter(const std::string& value) {
    if (value.size() != 1 || value[0] < 'A' || value[0] >= 'A' + format::kAnswers) return std::nullopt;
    return value[0];
}

// A value that is missing: nothing, blanks for a name, or another option.
bool is_missing(const OptionRow& row, const std::string& value) {
    if (row.blanks_are_nothing && value.find_first_not_of(" \t") == std::string::npos) return true;
    return value.empty() || value.rfind("--", 0) == 0;
}

std::string who_runs(const Command& command) {
    return *command.name ? std::string("cstest ") + command.name : std::string("cstest");
}

// The command line as CLI11 found it, for the checks that follow.
struct Parsed {
    CLI::App app;
    std::vector<std::pair<const OptionRow*, CLI::Option*>> options;
    CLI::Option* words = nullptr;
    std::vector<std::string> word_values;  // CLI11 takes words only into a variable
};

void declare(Parsed& parsed, const Command& command) {
    parsed.app.set_help_flag();  // --help is the command line's own, wherever it stands
    parsed.app.allow_extras();   // unknown words are said here, in Russian
    for (const Option option : command.options) {
        const OptionRow& row = row_of(option);
        // Every value is kept, so that an option given twice is found below rather than
        // taken for its last value.
        CLI::Option* declared =
            row.needs ? parsed.app.add_option(row.name)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)->expected(0, 1)
                      : parsed.app.add_flag(row.name);
        parsed.options.emplace_back(&row, declared);
    }
    if (command.word) parsed.words = parsed.app.add_option(kWords, parsed.word_values)->expected(0, -1);
}

// What is wrong with the command line, in the order a reader meets the kinds of
// mistake; empty if nothing is.
std::string mistake(const Parsed& parsed, const Command& command) {
    if (!parsed.app.remaining().empty()) {
        const std::string word = parsed.app.remaining().front();  // remaining() is a copy
        // A command after the test's options ("cstest --record lab.db results") is a
        // command in the wrong place, and the user is told where it goes.
        if (&command == &test_itself() && find_command(word))
            return "команда " + word + " пишется первой: cstest " + word + " [ПАРАМЕТРЫ]";
        return "неизвестный параметр " + word;
    }
    for (const auto& [row, option] : parsed.options) {
        for (const std::string& value : option->results()) {
            if (row->needs && is_missing(*row, value)) return std::string("после ") + row->name + " " + row->needs;
            if (row->most > 0 && !whole_number(value, row->most))
                return std::string(row->name) + " " + value + ": нужно целое число от 1 до " + std::to_string(row->most);
            if (row->letter && !answer_letter(value))
                return std::string(row->name) + " " + value + ": нужна латинская буква от A до " +
                       static_cast<char>('A' + format::kAnswers - 1);
            if (!row->needs && value != kFlagGiven) return std::string(row->name) + " даётся без значения";
        }
    }
    for (const auto& [row, option] : parsed.options)
        if (option->count() > 1) return std::string("параметр ") + row->name + " дан дважды";
    for (const Apart& apart : command.apart)
        if (parsed.app.count(row_of(apart.one).name) && parsed.app.count(row_of(apart.other).name))
            return std::string(row_of(apart.one).name) + " и " + row_of(apart.other).name + " вместе не даются: " + apart.why;
    if (parsed.words && parsed.words->count() > 1)
        return std::string(command.word) + " дан дважды: " + parsed.words->results()[0] + " и " + parsed.words->results()[1];
    return {};
}

}  // namespace

std::optional<int> whole_number(const std::string& value, int most) {
    int number = 0;
    const char* const end = value.data() + value.size();
    const auto [stop, error] = std::from_chars(value.data(), end, number);
    const bool digits_alone = !value.empty() && std::isdigit(static_cast<unsigned char>(value[0])) && stop == end;
    if (!digits_alone || error != std::errc{} || number < 1 || number > most) return std::nullopt;
    return number;
}

int usage_error(const std::string& who, const std::string& what) {
    std::fprintf(stderr, "%s: %s; список параметров: %s --help\n", who.c_str(), text::printable(what).c_str(), who.c_str());
    return kUsageError;
}

void Request::tell(const std::string& what) const {
    std::fprintf(stderr, "%s: %s\n", who_.c_str(), text::printable(what).c_str());
}

std::optional<int> Request::number(Option option) const {
    const std::optional<std::string> given = value(option);
    return given ? whole_number(*given, row_of(option).most) : std::nullopt;
}

std::optional<char> Request::letter(Option option) const {
    const std::optional<std::string> given = value(option);
    return given ? answer_letter(*given) : std::nullopt;
}

int Request::fail(const std::string& what) const {
    tell(what);
    return 1;
}

std::optional<Request> read_request(const Command& command, const std::vector<std::string>& words, const Lent& lent) {
    Parsed parsed;
    declare(parsed, command);
    std::vector<std::string> backwards(words.rbegin(), words.rend());  // as CLI11 takes them
    const std::string who = who_runs(command);
    try {
        parsed.app.parse(backwards);
    } catch (const CLI::ParseError&) {
        // Nothing the table declares is known to get here; should CLI11 refuse a
        // command line all the same, it is refused in the program's words.
        usage_error(who, "параметры не поняты");
        return std::nullopt;
    }
    if (const std::string what = mistake(parsed, command); !what.empty()) {
        usage_error(who, what);
        return std::nullopt;
    }
    std::set<Option> flags;
    std::map<Option, std::string> values;
    for (const auto& [row, option] : parsed.options) {
        if (option->count() == 0) continue;
        if (row->needs)
            values[row->option] = option->results().front();
        else
            flags.insert(row->option);
    }
    return Request(who, std::move(flags), std::move(values), std::move(parsed.word_values), lent);
}

}  // namespace commands
