// The way in: --help and --version, a command run by its row of the table, or the
// test's own options taken for the test.
#include "command_line.h"

#include <algorithm>
#include <csignal>
#include <string_view>
#include <vector>

#include "commands.h"
#include "help.h"
#include "material_folder.h"
#include "options.h"
#include "output.h"
#include "record.h"

namespace {

using commands::Option;

TestOptions test_options(const commands::Request& request) {
    TestOptions options;
    options.record = !request.has(Option::kNoRecord);
    const auto record_path = request.value(Option::kRecord);
    options.record_path = !record_path                    ? record::default_path()
                          : record::on_server(*record_path) ? *record_path
                                                            : commands::absolute(*record_path);
    const auto candidate = request.value(Option::kCandidate);
    options.candidate = candidate ? *candidate : commands::login_name();
    options.attempts = request.number(Option::kAttempts);
    options.shuffle = request.has(Option::kShuffle);
    options.material = commands::material_folder(request.value(Option::kMaterial));
    return options;
}

bool is_help(std::string_view word) { return word == "--help" || word == "-h"; }

// A password given in a URI is no longer to be read in the list of processes (ps)
// once the words are taken: each of its bytes is overwritten in place.
void hide_passwords(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const std::size_t uri = std::min(word.find("postgresql://"), word.find("postgres://"));
        if (uri == std::string::npos) continue;
        for (const record::Place& place : record::password_places(word.substr(uri)))
            std::fill_n(argv[i] + uri + place.first, place.second, '*');
    }
}

// Help and the version go to standard output like any command's output, and a failed
// write is said the same way.
int show(const std::string& who, const std::string& text) { return commands::print(who, text) ? 0 : 1; }

}  // namespace

std::optional<int> command_line(int argc, char** argv, TestOptions& options, const commands::Lent& lent) {
    const std::vector<std::string> words(argv + 1, argv + argc);
    hide_passwords(argc, argv);
    const commands::Command* command = words.empty() ? nullptr : commands::find_command(words.front());
    // --help is understood wherever it stands, a command's too.
    for (const std::string& word : words)
        if (is_help(word)) return show("cstest", command ? commands::help(*command) : commands::help());
    if (!words.empty() && words.front() == "--version") {
        if (words.size() > 1) return commands::usage_error("cstest", "--version даётся без других параметров");
        return show("cstest", std::string("cstest ") + CSTEST_VERSION + "\n");
    }
    if (command == nullptr) {
        if (!words.empty() && !words.front().empty() && words.front()[0] != '-')
            return commands::usage_error("cstest", "неизвестная команда " + words.front());
        const auto request = commands::read_request(commands::test_itself(), words, lent);
        if (!request) return commands::kUsageError;
        options = test_options(*request);
        return std::nullopt;
    }
    const auto request = commands::read_request(*command, std::vector<std::string>(words.begin() + 1, words.end()), lent);
    if (!request) return commands::kUsageError;
    // A size limit (ulimit -f) then fails a write, which the command says, instead of
    // ending it part-way.
    std::signal(SIGXFSZ, SIG_IGN);
    return command->run(*request);
}
