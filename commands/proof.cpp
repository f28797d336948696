// `cstest proof`: the authors' proof sheet of the data files of a folder, as one page
// or a text file a question.
#include <filesystem>

#include "commands.h"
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

}  // namespace

int run_proof(const Request& request) {
    if (!request.has(Option::kHtml) && !request.has(Option::kText)) return request.usage_error("нужен --html ФАЙЛ или --text ПАПКА");
    std::string error;
    const std::string all = "1-" + std::to_string(format::kQuestions);
    const auto numbers = proof::parse_questions(request.words().empty() ? all : request.words().front(), error);
    if (!numbers) return request.fail(error);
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
    const std::vector<Output> outputs = sheets(request, proof::proofs(*files, folder, lent.key, lent.views, *numbers));
    if (const auto text_folder = request.value(Option::kText)) {
        std::error_code failed;
        fs::create_directories(*text_folder, failed);
        if (failed) return request.fail(*text_folder + ": нельзя создать папку: " + reason(failed.value()));
    }
    return write_outputs(request, in_use, outputs) ? 0 : 1;
}

}  // namespace commands
