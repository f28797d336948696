// `cstest proof`: the authors' proof sheet of the data files of a folder, as one page
// or a text file a question.
#include <filesystem>

#include "commands.h"
#include "record.h"
#include "data_files.h"
#include "fingerprint.h"
#include "format.h"
#include "material_folder.h"
#include "output.h"
#include "proof.h"

namespace commands {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTitle = "Вопросы теста: как их видит кандидат";

// The text files and the page asked for.
std::vector<Output> sheets(const Request& request, const std::vector<proof::QuestionProof>& questions) {
    std::vector<Output> outputs;
    if (const auto folder = request.value(Option::kText))
        for (const proof::QuestionProof& question : questions)
            outputs.push_back({(fs::path(*folder) / proof::text_file_name(question.number)).string(), proof::text_form(question)});
    if (const auto page = request.value(Option::kHtml)) outputs.push_back({*page, proof::html_page(questions, kTitle)});
    return outputs;
}

// The number the answers of --candidate's last attempt were ordered by, or none where
// no candidate is named; false after saying why where the record has none for them.
bool answer_order_of(const Request& request, std::optional<std::uint64_t>& answer_order) {
    const std::optional<std::string> candidate = request.value(Option::kCandidate);
    if (!candidate) return true;
    std::vector<record::AttemptRow> attempts;
    std::string error;
    if (!record::read_attempts(record_of(request), attempts, error)) return request.fail(error), false;
    for (const record::AttemptRow& attempt : attempts)
        if (attempt.candidate == *candidate) answer_order = attempt.answer_order;
    if (answer_order) return true;
    request.fail("у кандидата " + *candidate + " в записи " + record_of(request) +
                 " нет попытки с ответами в своём порядке");
    return false;
}

// The row each right answer stands on in an attempt of `answer_order`.
std::string shown_key(const Lent& lent, const std::optional<std::uint64_t>& answer_order) {
    std::string shown = lent.key;
    for (int n = 1; n <= format::kQuestions; ++n) {
        const auto order = lent.order(answer_order, n);
        const int right = lent.key[static_cast<std::size_t>(n - 1)] - 'A';
        for (int row = 0; row < format::kAnswers; ++row)
            if (order[static_cast<std::size_t>(row)] == right) shown[static_cast<std::size_t>(n - 1)] = static_cast<char>('A' + row);
    }
    return shown;
}

}  // namespace

int run_proof(const Request& request) {
    if (!request.has(Option::kHtml) && !request.has(Option::kText)) return request.usage_error("нужен --html ФАЙЛ или --text ПАПКА");
    std::string error;
    const std::string all = "1-" + std::to_string(format::kQuestions);
    const auto numbers = proof::parse_questions(request.words().empty() ? all : request.words().front(), error);
    // A list that names no questions is a mistake in the command line.
    if (!numbers) return request.usage_error(error);
    const std::optional<std::string> named = request.value(Option::kMaterial);
    if (named)
        if (const auto why = unreadable_folder(*named)) return request.fail(*why);
    const std::string folder = material_folder(named);
    const auto files = material::read_data_files(folder, error);
    if (!files) return request.fail(error);
    // The right letters are the program's own: files built apart from it may not fit them.
    const Lent& lent = request.lent();
    if (material::fingerprint(folder, lent.key).value_or("") != lent.fingerprint)
        request.tell("вопросы в " + folder + " собраны не вместе с программой: правильные ответы на листе взяты "
                     "из её ключа и могут им не соответствовать");
    InUse in_use;
    in_use.add_material(folder);
    std::optional<std::uint64_t> answer_order;
    if (!answer_order_of(request, answer_order)) return 1;
    const proof::Views views = [&lent, &answer_order](const std::string& data, int n, const std::vector<int>& tops) {
        return lent.views(data, n, tops, answer_order);
    };
    const std::vector<Output> outputs =
        sheets(request, proof::proofs(*files, folder, lent.key, shown_key(lent, answer_order), views, *numbers));
    if (const auto text_folder = request.value(Option::kText)) {
        std::error_code failed;
        fs::create_directories(*text_folder, failed);
        if (failed) return request.fail(*text_folder + ": нельзя создать папку: " + reason(failed.value()));
    }
    return write_outputs(request, in_use, outputs) ? 0 : 1;
}

}  // namespace commands
