// The table of commands. A new command is its file, its run_x declared in commands.h,
// and its row here.
#include "commands.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "record.h"

namespace commands {
namespace {

// Shared by the six pairs in the amend row: its four ways to amend, taken two at a time, make 3 +
// 2 + 1 = 6 pairs, and whichever two are given together, the reason is the same. A fifth way would
// need four more pairs.
const char* const kOneAmendment = "за раз делается одна поправка";

}  // namespace

// The table is built on the first call and kept until the program ends, so the reference returned
// here and the pointers find_command takes into it stay good. It is const because a row added or
// moved later could leave those pointers dangling.
const std::vector<Command>& all_commands() {
    // Fields must stand in the order Command declares them, and one left out keeps its default: no
    // pairs in `apart`, no word, the examiner's audience. That is why proof alone names its
    // audience. `options` does more than admit an option: a row that lists kRecord also gets the
    // paragraph on where the record is kept in its own help. In `about`, a single line may stand
    // beside the synopsis if both fit the table's width; two or more go below it, each on its own
    // line.
    static const std::vector<Command> commands = {
        {.name = "results",
         .run = run_results,
         .options = {Option::kRecord, Option::kCsv},
         .synopsis = "results [--record ФАЙЛ] [--csv]",
         .about = {"все попытки, по строке на попытку"}},
        {.name = "answers",
         .run = run_answers,
         .options = {Option::kRecord, Option::kCsv},
         .synopsis = "answers [--record ФАЙЛ] [--csv]",
         .about = {"все ответы всех попыток"}},
        {.name = "report",
         .run = run_report,
         .options = {Option::kRecord, Option::kCsv, Option::kHtml, Option::kTables, Option::kMaterial,
                     Option::kAllAttempts},
         .apart = {{Option::kCsv, Option::kHtml, "отчёт пишется в одном виде"}},
         .synopsis = "report [--record ФАЙЛ] [--csv | --html ФАЙЛ] [--tables ПАПКА]",
         .about = {"законченные попытки и то, как работает каждый вопрос и",
                   "каждый его ответ: решаемость, различающая сила, доли и",
                   "связь ответов с тестом, сомнительные ключи, надёжность",
                   "и точность шкалы, пары с необычно многими общими",
                   "ошибками; по первой законченной попытке каждого",
                   "кандидата (--all-attempts — все); --csv — таблица",
                   "вопросов для электронной таблицы, --html — одна страница",
                   "для браузера и печати (--html - пишет её в стандартный",
                   "вывод), --tables — каждая таблица отдельным файлом CSV;",
                   "--material ПАПКА — откуда взять первые строки вопросов"}},
        {.name = "allow",
         .run = run_allow,
         .options = {Option::kRecord, Option::kAttempts, Option::kMinutes, Option::kEveryAttempt, Option::kReason},
         .apart = {{Option::kAttempts, Option::kMinutes, "разрешают либо попытки, либо минуты"},
                   {Option::kAttempts, Option::kEveryAttempt, "--every-attempt — о минутах"}},
         .word = "кандидат",
         .synopsis = "allow ИМЯ (--attempts ЧИСЛО | --minutes ЧИСЛО) [--reason ТЕКСТ]",
         .about = {"ещё ЧИСЛО попыток кандидату ИМЯ сверх тех, что разрешает",
                   "тест (--attempts), или ещё ЧИСЛО минут к 170 (--minutes):",
                   "незакрытой попытке (идёт она или прервана), а если",
                   "её нет — следующей; с --every-attempt — каждой",
                   "попытке кандидата; в записи",
                   "(--record ФАЙЛ) остаются, кто разрешил, когда и почему",
                   "(--reason); ИМЯ может ещё не проходить тест"}},
        {.name = "amend",
         .run = run_amend,
         .options = {Option::kRecord, Option::kKey, Option::kAccept, Option::kCreditAll, Option::kUndo, Option::kDryRun,
                     Option::kReason},
         .apart = {{Option::kKey, Option::kAccept, kOneAmendment},
                   {Option::kKey, Option::kCreditAll, kOneAmendment},
                   {Option::kKey, Option::kUndo, kOneAmendment},
                   {Option::kAccept, Option::kCreditAll, kOneAmendment},
                   {Option::kAccept, Option::kUndo, kOneAmendment},
                   {Option::kCreditAll, Option::kUndo, kOneAmendment}},
         .word = "номер вопроса",
         .synopsis = "amend ВОПРОС (--key БУКВА | --accept БУКВА | --credit-all | --undo)",
         .about = {"как засчитывать ВОПРОС во всех попытках с вопросами",
                   "программы: другой верный ответ (--key), ещё один верный",
                   "(--accept) или засчитать всем (--credit-all); --undo",
                   "отменяет последнюю поправку вопроса (ещё раз — ту, что",
                   "до неё); сначала показывает сырой балл, баллы и оценку",
                   "каждой законченной попытки до и после, а с --dry-run",
                   "только показывает; в записи (--record ФАЙЛ) остаются,",
                   "кто, когда и почему (--reason ТЕКСТ); ответы кандидатов",
                   "не меняются"}},
        {.name = "import",
         .run = run_import,
         .options = {Option::kRecord},
         .word = "источник попыток",
         .synopsis = "import ОТКУДА [--record ФАЙЛ]",
         .about = {"переносит все попытки записи ОТКУДА (файла или базы",
                   "PostgreSQL) в запись --record; попытка, которая там уже",
                   "есть, получает только недостающие ответы, а попытка с",
                   "другими ответами называется и остаётся как есть;",
                   "разрешения, поправки ключа и журнал событий переносятся",
                   "тоже"}},
        {.name = "log",
         .run = run_log,
         .options = {Option::kRecord, Option::kCsv},
         .word = "кандидат",
         .synopsis = "log [ИМЯ] [--record ФАЙЛ] [--csv]",
         .about = {"журнал событий: начало, продолжение, потеря связи,",
                   "конец каждой попытки, отказы второй программе,",
                   "разрешения, изменения ключа; со временем, машиной и",
                   "адресом клиента SSH; с ИМЕНЕМ — только события кандидата"}},
        {.name = "status",
         .run = run_status,
         .options = {Option::kRecord, Option::kCsv, Option::kWatch},
         .apart = {{Option::kCsv, Option::kWatch, "--watch рисует на терминале, а CSV выводится один раз"}},
         .synopsis = "status [--record ФАЙЛ] [--csv | --watch]",
         .about = {"попытки, которые идут или прерваны, и закрытые сегодня:",
                   "идёт ли программа кандидата, вопрос на экране, сколько",
                   "ответов, минуты из разрешённых, давность последнего",
                   "ответа, машина и адрес клиента SSH; попытка без",
                   "программы — «нет связи»; --watch обновляет экран каждые",
                   "2 секунды (q — выход), --csv — то же в CSV, время в UTC"}},
        {.name = "proof",
         .run = run_proof,
         .options = {Option::kHtml, Option::kText, Option::kMaterial, Option::kCandidate, Option::kRecord},
         .word = "список вопросов",
         .audience = Audience::kAuthors,
         .synopsis = "proof [--html ФАЙЛ] [--text ПАПКА] [--material ПАПКА] [ВОПРОСЫ]",
         .about = {"все экраны вопросов такими, какими их видит кандидат:",
                   "одна страница HTML или по текстовому файлу на вопрос;", "ВОПРОСЫ — например 1-10,45 (без них все 80);",
                   "с --candidate ИМЯ [--record ФАЙЛ] — ответы в порядке",
                   "последней попытки кандидата (см. --shuffle)"}},
    };
    return commands;
}

// The name must match whole and in the same case: "results" finds its row, "result" and "Results"
// find none. The search runs from the top, so of two rows with one name the second could not be
// reached.
const Command* find_command(std::string_view name) {
    // Taken by reference, since the address returned has to be that of the row in the table; a
    // copy's would dangle as soon as the loop moved on.
    for (const Command& command : all_commands())
        if (name == command.name) return &command;
    // Not an error in itself: command_line then reads "--shuffle" as an option of the test, and
    // refuses a word with no leading dash as an unknown command.
    return nullptr;
}

// Only what reading the options needs is filled in. `run` stays null, so this must not be run as a
// command is; command_line turns the request into TestOptions instead. It is kept out of
// all_commands, so find_command cannot return it and --help does not list it among the commands.
const Command& test_itself() {
    static const Command test = {
        .options = {Option::kRecord, Option::kNoRecord, Option::kCandidate, Option::kMaterial, Option::kAttempts,
                    Option::kShuffle},
        .apart = {{Option::kRecord, Option::kNoRecord, "без записи попыток её файл не нужен"},
                  {Option::kAttempts, Option::kNoRecord, "попытки считает запись попыток"}}};
    return test;
}

// The value comes back as it was typed, a relative path still relative; run_import makes it
// absolute itself before it compares two records.
std::string record_of(const Request& request) { return request.value(Option::kRecord).value_or(record::default_path()); }

// A path that cannot be looked at (a folder closed to the user, a name too long) counts
// as not there: the record itself then says what is wrong with it.
bool record_is_there(const std::string& path) {
    // With an error code passed, exists() answers false on a failure instead of throwing; the code
    // itself is not looked at.
    std::error_code error;
    // A server's record counts as there without being asked, so tell_if_made stays silent about
    // it, and its URI is not tried as a file name.
    return record::on_server(path) || std::filesystem::exists(path, error);
}

// Called after the write, with `was_there` taken before it. The second look matters when the write
// failed: if no file came of it, nothing is said. Only a record absent before and present now is
// announced.
void tell_if_made(const Request& request, const std::string& path, bool was_there) {
    if (!was_there && record_is_there(path))
        request.tell("записи попыток " + record::shown(path) + " не было: она создана");
}

std::string login_name() {
    // The entry belongs to the C library and a later lookup may overwrite it, so the name leaves
    // here as a string of its own.
    const passwd* user = getpwuid(getuid());
    // An account with no entry still gets a name, its number: user 1005 becomes "1005".
    return user != nullptr && user->pw_name != nullptr ? user->pw_name : std::to_string(getuid());
}

std::string examiner() {
    const char* sudo_user = std::getenv("SUDO_USER");
    // An empty SUDO_USER counts as unset, so that the account's name is used rather than a blank
    // one.
    return sudo_user != nullptr && *sudo_user != '\0' ? sudo_user : login_name();
}

}  // namespace commands
