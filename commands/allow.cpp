// `cstest allow`: more attempts for a candidate than the test allows, granted by the
// examiner and kept in the record as a row of its own, with who granted them, when and
// why.
#include <ctime>

#include "commands.h"
#include "output.h"
#include "record.h"
#include "text.h"

namespace commands {
namespace {

bool is_blank(const std::string& word) { return word.find_first_not_of(" \t") == std::string::npos; }

}  // namespace

int run_allow(const Request& request) {
    if (request.words().empty() || is_blank(request.words().front())) return request.usage_error("нужно имя кандидата");
    const std::optional<int> attempts = request.number(Option::kAttempts);
    if (!attempts) return request.usage_error("нужно --attempts ЧИСЛО: сколько ещё попыток разрешить");
    const record::Allowance allowance{.candidate = request.words().front(),
                                      .grant = record::Grant::kAttempts,
                                      .amount = *attempts,
                                      .scope = record::Scope::kCandidate,
                                      .by = examiner(),
                                      .at = std::time(nullptr),
                                      .reason = request.value(Option::kReason).value_or("")};
    const std::string path = record_of(request);
    std::string error;
    if (!record::grant(path, allowance, [&request](const std::string& line) { request.tell(line); }, error))
        return request.fail(error);
    return print(request.who(), "кандидату " + text::printable(allowance.candidate) + " добавлено попыток: " +
                                    std::to_string(*attempts) + " (запись " + text::printable(path) + ")\n")
               ? 0
               : 1;
}

}  // namespace commands
