// The commands, a row each. A command is a file of its own that holds its
// run_x(request), which returns the exit status, and a row in commands.cpp that says
// its name, the options it takes and its help; the option table in options.cpp reads
// its command line into the request.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "request.h"

namespace commands {

// Two options that are not given together, and why, in Russian.
struct Apart {
    Option one, other;
    const char* why;
};

// Whom a command is for, which is where --help lists it.
enum class Audience { kExaminer, kAuthors };

struct Command {
    const char* name = "";  // as typed after "cstest"
    int (*run)(const Request& request) = nullptr;
    std::vector<Option> options{};
    std::vector<Apart> apart{};
    const char* word = nullptr;  // what the one word it takes after its options is, if it takes one
    Audience audience = Audience::kExaminer;
    const char* synopsis = "";          // "results [--record ФАЙЛ] [--csv]"
    std::vector<const char*> about{};  // what it does, a line of --help each
};

int run_results(const Request& request);
int run_answers(const Request& request);
int run_report(const Request& request);
int run_import(const Request& request);
int run_proof(const Request& request);
int run_allow(const Request& request);
int run_log(const Request& request);
int run_status(const Request& request);
int run_amend(const Request& request);

// Every command, in the order --help lists them.
const std::vector<Command>& all_commands();
// The command of that name, or none.
const Command* find_command(std::string_view name);

// What the test itself takes, read by the same table as a command's options.
const Command& test_itself();

// The record a command reads: the one --record names, or the default one.
std::string record_of(const Request& request);

// A command that writes makes the record it is given if it is not there, as the test
// does; a mistyped path looks the same to it, so the user is told. `was_there` is
// whether it was there before the command wrote (record_is_there).
bool record_is_there(const std::string& path);
void tell_if_made(const Request& request, const std::string& path, bool was_there);

// The name of the account this program runs as.
std::string login_name();
// The person behind an examiner's command: the one sudo names when it runs the command
// as another account (as every examiner's command runs in a lab, as the service
// account), else the account's own name.
std::string examiner();

}  // namespace commands
