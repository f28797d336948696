#include "program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "cp866.h"

namespace testing_support {
namespace fs = std::filesystem;

std::string Frame::text(int y, int from, int to) const {
    std::string out;
    for (int x = from; x <= to; ++x) cp866::append_utf8(out, cp866::glyph(ch(x, y)));
    return out;
}

std::string Frame::colours(int y, const Legend& legend, int from, int to) const {
    std::string out;
    for (int x = from; x <= to; ++x) {
        char letter = '?';
        for (const auto& [name, colour] : legend)
            if (colour == attr(x, y)) letter = name;
        out += letter;
    }
    return out;
}

std::string glyphs(const std::string& bytes) {
    std::string out;
    for (const char byte : bytes) cp866::append_utf8(out, cp866::glyph(static_cast<std::uint8_t>(byte)));
    return out;
}

std::string cp866(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp = 0;
        const std::size_t used = cp866::decode_utf8(utf8.data() + i, utf8.size() - i, cp);
        if (used == 0) throw std::invalid_argument("incomplete UTF-8");
        i += used;
        const int byte = cp < 0x20 ? static_cast<int>(cp) : cp866::byte_of(cp);  // controls stay bytes
        if (byte < 0) throw std::invalid_argument("no code page 866 byte for a character");
        out += static_cast<char>(byte);
    }
    return out;
}

namespace {

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<Frame> parse_frames(const std::string& dump) {
    std::vector<Frame> frames;
    std::size_t at = 0;
    while (at < dump.size()) {
        const std::size_t end_of_header = dump.find('\n', at);
        std::istringstream header(dump.substr(at, end_of_header - at));
        std::string word;
        Frame frame;
        int status = 0;
        header >> word >> frame.kind >> frame.cursor_x >> frame.cursor_y >> frame.bells >> status;
        at = end_of_header + 1;
        for (auto& row : frame.cells)
            for (auto& cell : row) {
                cell.ch = static_cast<std::uint8_t>(dump[at++]);
                cell.attr = static_cast<std::uint8_t>(dump[at++]);
            }
        ++at;  // the line end after the cells
        frames.push_back(frame);
    }
    return frames;
}

int exit_status(int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return -1;
}

}  // namespace

Files data_files_in(const std::string& folder) {
    Files files;
    for (const char* name : {"question.txt", "answer.txt", "q45_46.txt"}) {
        const fs::path path = fs::path(folder) / name;
        if (!fs::is_regular_file(path)) throw std::runtime_error("cannot read " + path.string());
        files[name] = read_file(path);
    }
    return files;
}

Run run_program(const Files& files, const std::string& keys, const std::string& clock) {
    char pattern[] = "/tmp/cstest-fixture-XXXXXX";
    const fs::path folder = mkdtemp(pattern);
    for (const auto& [name, contents] : files) std::ofstream(folder / name, std::ios::binary) << contents;
    const fs::path dump = folder / "frames.dump";
    const fs::path errors = folder / "stderr.txt";

    const pid_t child = fork();
    if (child == 0) {
        if (chdir(folder.c_str()) != 0) _exit(127);
        const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, STDERR_FILENO);
        setenv("CONSOLE_KEYS", keys.c_str(), 1);
        setenv("CONSOLE_CLOCK", clock.c_str(), 1);
        setenv("CONSOLE_DUMP", dump.c_str(), 1);
        execl(CSTEST_HEADLESS, CSTEST_HEADLESS, static_cast<char*>(nullptr));
        _exit(127);
    }
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    Run run;
    run.status = exit_status(wait_status);
    run.frames = parse_frames(read_file(dump));
    run.errors = read_file(errors);
    fs::remove_all(folder);
    return run;
}

Files whole_test(int (*lines_of)(int n)) {
    std::string questions, answers, pictures;
    for (int n = 1; n <= 80; ++n) {
        for (const char* letter : {"A", "B", "C", "D", "E"}) answers += "Ответ " + std::string(letter) + " " + std::to_string(n) + "\r\n";
        if (n == 45 || n == 46) continue;
        const int lines = lines_of ? lines_of(n) : 3;
        for (int i = 1; i <= lines; ++i) questions += "Вопрос " + std::to_string(n) + ", строка " + std::to_string(i) + "\r\n";
        questions += "E\r\n";
    }
    for (int row = 0; row < 78; ++row)
        for (int col = 0; col < 74; ++col) {
            pictures += static_cast<char>('0' + row % 10);
            pictures += static_cast<char>(0x1E);
        }
    return {{"question.txt", cp866(questions)}, {"answer.txt", cp866(answers)}, {"q45_46.txt", pictures}};
}

}  // namespace testing_support
