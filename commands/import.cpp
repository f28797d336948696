// `cstest import FROM --record TO`: every attempt of the record FROM copied into the
// record TO, with all that FROM keeps of it; an attempt already in TO gets only what
// it lacks, and one whose answers differ is named and left as it is. The allowances and
// the amendments of the key go with them.
#include "commands.h"
#include "listing.h"
#include "material_folder.h"
#include "output.h"
#include "record.h"

namespace commands {
namespace {

std::string record_named(const std::string& name) { return record::on_server(name) ? name : absolute(name); }

std::string summary(const record::Imported& imported) {
    return "перенесено попыток: " + std::to_string(imported.added) + "; дополнено: " + std::to_string(imported.extended) +
           "; уже были: " + std::to_string(imported.present) +
           "; расходятся с записанными и оставлены как есть: " + std::to_string(imported.conflicting.size()) +
           "; разрешений перенесено: " + std::to_string(imported.allowances) +
           "; поправок ключа перенесено: " + std::to_string(imported.amendments) +
           "; событий перенесено: " + std::to_string(imported.events) + "\n";
}

bool copied_anything(const record::Imported& imported) {
    return imported.added + imported.extended + imported.allowances + imported.amendments + imported.events > 0;
}

}  // namespace

int run_import(const Request& request) {
    if (request.words().empty()) return request.usage_error("нужна запись, из которой переносить попытки");
    const std::string from = record_named(request.words().front()), to = record_named(record_of(request));
    if (from == to) return request.fail("запись " + record::shown(from) + " переносится сама в себя");
    record::Imported imported;
    std::string error;
    const bool to_was_there = record_is_there(to);
    const bool done = record::import_attempts(
        from, to, [&request](const std::string& line) { request.tell(line); }, imported, error);
    tell_if_made(request, to, to_was_there);
    for (const record::AttemptRow& attempt : imported.conflicting)
        request.tell("попытка кандидата " + attempt.candidate + ", начатая " + iso_time(attempt.started) +
                     ", уже есть в " + record::shown(to) + " с другими ответами или другим концом; она оставлена как есть");
    // A failure before anything was copied (a record that cannot be read, say) is said
    // alone: a summary of noughts would read as an import that ran.
    if ((done || copied_anything(imported)) && !print(request.who(), summary(imported))) return 1;
    if (!done) return request.fail(error);
    return imported.conflicting.empty() ? 0 : 1;
}

}  // namespace commands
