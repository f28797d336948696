// The help texts, built from the table of commands so that a new command is listed
// with nothing else to add.
#include "help.h"

#include <algorithm>

#include "text.h"

namespace commands {
namespace {

// Where a command's description starts when it does not fit beside its synopsis.
constexpr std::size_t kDescriptionColumn = 21;
// A description of one line stands three spaces after its synopsis where that fits.
constexpr std::size_t kGapAfterSynopsis = 3;

const char* const kIntroduction = R"(Использование: cstest [ПАРАМЕТРЫ]
       cstest КОМАНДА [ПАРАМЕТРЫ]

Без команды начинает тест: 80 вопросов, 170 минут. Каждый ответ сразу
сохраняется в записи попыток; если связь оборвалась, тот же кандидат при
следующем запуске продолжает с первого неотвеченного вопроса, а время идёт от
первого начала.

Параметры теста:
  --record ФАЙЛ      записывать попытки в ФАЙЛ (например, общую базу класса)
                     или в базу PostgreSQL по её адресу postgresql://…
  --no-record        ничего не записывать
  --candidate ИМЯ    имя кандидата (по умолчанию имя входа в систему)
  --material ПАПКА   взять вопросы из ПАПКИ; без него — из текущей папки, если
                     в ней есть question.txt, answer.txt или q45_46.txt, иначе
                     вопросы, установленные вместе с программой. Правильные
                     ответы всегда те, с которыми собрана программа
  --attempts ЧИСЛО   сколько попыток может начать кандидат, кроме тех, что
                     разрешит команда allow (без него — сколько угодно);
                     попытка считается, как только показан её первый вопрос,
                     а продолженная после обрыва — не новая
  --shuffle          показывать ответы каждого текстового вопроса в порядке,
                     вытянутом для попытки (продолженная попытка сохраняет
                     его); числовые ответы остаются по возрастанию
)";

const char* const kProgramOptions = R"(
  --help             эта справка (после команды — справка о ней)
  --version          версия программы
)";

const char* const kWhereTheRecordIs = R"(
Запись попыток по умолчанию: $XDG_STATE_HOME/cstest/attempts.db
(или ~/.local/state/cstest/attempts.db), доступна только владельцу.
Вместо файла --record принимает адрес базы PostgreSQL (postgresql://… или
postgres://…); пароль программа берёт из ~/.pgpass или из PGPASSWORD.
)";

const char* const kManual = "Подробнее: man cstest.\n";

const char* heading(Audience audience) {
    switch (audience) {
    case Audience::kExaminer: return "Команды для экзаменатора:";
    case Audience::kAuthors: return "Команды для авторов вопросов:";
    }
    return "";
}

// A command's synopsis and its description, beside it or below it.
std::string entry(const Command& command) {
    const std::string synopsis = std::string("  ") + command.synopsis;
    if (command.about.size() == 1 &&
        text::columns(synopsis) + kGapAfterSynopsis + text::columns(command.about[0]) <= text::kTableWidth)
        return synopsis + std::string(kGapAfterSynopsis, ' ') + command.about[0] + "\n";
    std::string lines = synopsis + "\n";
    for (const char* line : command.about) lines += std::string(kDescriptionColumn, ' ') + line + "\n";
    return lines;
}

bool takes(const Command& command, Option option) {
    return std::find(command.options.begin(), command.options.end(), option) != command.options.end();
}

}  // namespace

std::string help() {
    std::string text = kIntroduction;
    for (const Audience audience : {Audience::kExaminer, Audience::kAuthors}) {
        text += std::string("\n") + heading(audience) + "\n";
        for (const Command& command : all_commands())
            if (command.audience == audience) text += entry(command);
    }
    return text + kProgramOptions + kWhereTheRecordIs + kManual;
}

std::string help(const Command& command) {
    // A synopsis too long for one line with its heading goes on a line of its own.
    const std::string usage = std::string("Использование: cstest ") + command.synopsis;
    std::string text = (text::columns(usage) <= text::kTableWidth
                            ? usage
                            : std::string("Использование:\n  cstest ") + command.synopsis) +
                       "\n\n";
    for (const char* line : command.about) text += std::string("  ") + line + "\n";
    return text + (takes(command, Option::kRecord) ? kWhereTheRecordIs : "") + "\n" + kManual;
}

}  // namespace commands
