// `cstest report`: the figures of the finished attempts of the material the program
// was built with, for a terminal, a spreadsheet or a browser.
#include <filesystem>
#include <set>

#include "commands.h"
#include "data_files.h"
#include "format.h"
#include "forms.h"
#include "material_folder.h"
#include "output.h"
#include "pairs.h"
#include "record.h"
#include "scoring.h"
#include "statistics.h"
#include "text.h"

namespace commands {
namespace {

// The sittings as the report takes them into `table`, which holds the amended key:
// every one, or each candidate's first (the record gives them in the order they started).
void take_sittings(report::AnswerTable& table, const std::vector<record::Sitting>& sittings, bool every) {
    table.every_sitting = every;
    std::set<std::string> seen;
    for (const record::Sitting& s : sittings) {
        if (!seen.insert(s.candidate).second && !every) {
            ++table.later_sittings;
            continue;
        }
        table.sittings.push_back(
            {s.candidate, s.started, s.ended, s.score, s.grade, letters_of(s.answers), s.seat.machine, s.seat.address});
    }
}

// Each table as a CSV file of its own in `folder`.
std::vector<Output> table_files(const std::string& folder, const report::Figures& figures,
                                const report::PairScreen& pairs) {
    std::vector<Output> outputs;
    for (report::CsvTable& table : report::report_tables(figures, pairs))
        outputs.push_back({(std::filesystem::path(folder) / table.name).string(), std::move(table.text)});
    return outputs;
}

// Each question's first line, for the page's list of flagged questions; none where the
// data files cannot be read.
std::vector<std::string> first_lines(const std::string& folder) {
    std::string ignored;
    const auto files = material::read_data_files(folder, ignored);
    std::vector<std::string> lines;
    if (files)
        for (int n = 1; n <= format::kQuestions; ++n) lines.push_back(material::first_line(*files, n));
    return lines;
}

}  // namespace

int run_report(const Request& request) {
    const std::optional<std::string> named_material = request.value(Option::kMaterial);
    if (named_material)
        if (const auto why = unreadable_folder(*named_material)) return request.fail(*why);
    const std::string path = record_of(request);
    const std::optional<std::string> page = request.value(Option::kHtml);
    const bool csv = request.has(Option::kCsv);
    InUse in_use;
    in_use.add_record(path);
    std::vector<record::Sitting> sittings;
    std::string error;
    int elsewhere = 0;
    report::AnswerTable table;
    if (!record::read_sittings(path, request.lent().fingerprint, sittings, elsewhere, error) ||
        !read_amended_key(request, path, table, error))
        return request.fail(error);
    // Attempts of other questions are no part of these figures; a terminal is told.
    if (elsewhere > 0 && !csv)
        request.tell("законченных попыток с другими вопросами, не учтённых здесь: " + std::to_string(elsewhere));
    take_sittings(table, sittings, request.has(Option::kAllAttempts));
    const report::Figures figures = report::figures(table);
    // The pairs cost most of the report's time, and the questions' CSV has no use for them.
    const std::optional<std::string> tables = request.value(Option::kTables);
    const report::PairScreen pairs = csv && !tables ? report::PairScreen{} : report::screen_pairs(table);
    std::vector<Output> outputs;
    if (page) {
        const std::string folder = material_folder(named_material);
        in_use.add_material(folder);
        outputs.push_back({*page, report::report_html(figures, pairs, first_lines(folder))});
    } else if (csv) {
        outputs.push_back({kStandardOutput, report::report_csv(figures)});
    } else if (tables) {
        // The tables alone were asked for.
    } else if (sittings.empty()) {
        outputs.push_back({kStandardOutput, "Законченных попыток с вопросами этой программы в записи " +
                                                text::printable(record::shown(path)) + " нет.\n"});
    } else {
        outputs.push_back({kStandardOutput, report::report_text(figures, pairs)});
    }
    if (tables) {
        std::error_code failed;
        std::filesystem::create_directories(*tables, failed);
        if (failed) return request.fail(*tables + ": нельзя создать папку: " + reason(failed.value()));
        for (Output& output : table_files(*tables, figures, pairs)) outputs.push_back(std::move(output));
    }
    return write_outputs(request, in_use, outputs) ? 0 : 1;
}

}  // namespace commands
