// The whole program on the scripted console, fuzzed: the introduction, start-up and the
// question loop over any contents of the three data files, any keys and any clock.
//
// An input is up to five parts, each ended by kSeparator (the last may end with the
// input instead): the keys, the clock readings, then question.txt, answer.txt and
// q45_46.txt as stored. A file whose part is missing is not there at all. Each key
// byte below 0x80 is that plain code (13 Enter, 27 Esc); a byte from 0x80 is the
// extended key of its low seven bits (0xC8 Up, 0xD0 Down, 0xC9 PgUp, 0xD1 PgDn). The
// clock is decimal readings separated by blanks; a word that is no number is a failed
// reading.
//
// The program's own sources are linked in, converted to code page 866 by the build
// (clang has no other execution character set), and run through test::run_test: a run
// keeps its state in its own frames, so nothing outlives it but the console, which
// each run starts afresh.
#include "test.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "backend.h"
#include "headless.h"

namespace {

constexpr std::string_view kSeparator = "\n----8<----\n";
constexpr const char* kFiles[] = {"question.txt", "answer.txt", "q45_46.txt"};

struct ProgramEnded {
    int status;
};

std::vector<std::string_view> parts_of(std::string_view input) {
    std::vector<std::string_view> parts;
    for (std::size_t at; parts.size() < 5 && (at = input.find(kSeparator)) != std::string_view::npos;) {
        parts.push_back(input.substr(0, at));
        input.remove_prefix(at + kSeparator.size());
    }
    if (parts.size() < 5 && !input.empty()) parts.push_back(input);
    return parts;
}

std::vector<int> keys_of(std::string_view part) {
    std::vector<int> keys;
    for (unsigned char b : part) keys.push_back(b < 0x80 ? b : console::key::kEvent + (b & 0x7F));
    return keys;
}

std::vector<std::int64_t> clock_of(std::string_view part) {
    std::vector<std::int64_t> readings;
    const std::string text(part);
    for (std::size_t at = text.find_first_not_of(" \t\r\n"); at != std::string::npos;) {
        const std::size_t end = text.find_first_of(" \t\r\n", at);
        const std::string word = text.substr(at, end - at);
        char* stop = nullptr;
        const long long value = std::strtoll(word.c_str(), &stop, 10);
        readings.push_back(*stop == 0 ? value : -1);
        at = end == std::string::npos ? end : text.find_first_not_of(" \t\r\n", end);
    }
    return readings;
}

void write_files(const std::vector<std::string_view>& parts) {
    for (std::size_t i = 0; i < 3; ++i) {
        std::remove(kFiles[i]);
        if (parts.size() <= i + 2) continue;
        std::FILE* out = std::fopen(kFiles[i], "wb");
        if (out == nullptr) std::abort();
        std::fwrite(parts[i + 2].data(), 1, parts[i + 2].size(), out);
        std::fclose(out);
    }
}

char folder[] = "/tmp/cstest-fuzz-XXXXXX";

void remove_folder() {
    for (const char* name : kFiles) std::remove(name);
    if (chdir("/") == 0) rmdir(folder);
}

std::string absolute(const std::string& path, const std::string& from) {
    return path.empty() || path[0] == '/' ? path : from + "/" + path;
}

// libFuzzer reads its arguments after LLVMFuzzerInitialize, and the runs work in a
// folder of their own: paths given relative to where it was started are made absolute,
// and crash files go there too unless told otherwise.
void make_paths_absolute(int* argc, char*** argv) {
    static std::vector<std::string> owned;
    static std::vector<char*> pointers;
    char here[4096];
    if (getcwd(here, sizeof here) == nullptr) std::abort();
    bool artifacts_placed = false;
    for (int i = 0; i < *argc; ++i) {
        std::string arg = (*argv)[i];
        if (i > 0 && arg[0] != '-') arg = absolute(arg, here);
        for (const std::string flag : {"-artifact_prefix=", "-exact_artifact_path=", "-dict="}) {
            if (arg.rfind(flag, 0) != 0) continue;
            arg = flag + absolute(arg.substr(flag.size()), here);
            artifacts_placed |= flag != "-dict=";
        }
        owned.push_back(arg);
    }
    if (!artifacts_placed) owned.push_back(std::string("-artifact_prefix=") + here + "/");
    for (std::string& arg : owned) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    *argc = static_cast<int>(owned.size());
    *argv = pointers.data();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    make_paths_absolute(argc, argv);
    if (mkdtemp(folder) == nullptr || chdir(folder) != 0) std::abort();
    std::atexit(remove_folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string_view> parts = parts_of(std::string_view(reinterpret_cast<const char*>(data), size));
    console::reset_console();
    write_files(parts);
    console::headless::Script script;
    if (!parts.empty()) script.keys = keys_of(parts[0]);
    if (parts.size() > 1) script.clock = clock_of(parts[1]);
    script.on_end = [](int status) { throw ProgramEnded{status}; };
    console::headless::configure(std::move(script));
    try {
        // The record is left out: it would outlive the run and be resumed by the next.
        char name[] = "cstest", no_record[] = "--no-record";
        char* argv[] = {name, no_record, nullptr};
        test::run_test(2, argv);
    } catch (const ProgramEnded&) {
    }
    return 0;
}
