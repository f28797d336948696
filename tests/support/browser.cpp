/*
 * Runs headless Chromium on a local page, collects its exit status and printed text, and reads
 * screenshots for checks by colour. run_chromium ties the first half together: it makes a
 * temporary folder, builds the arguments, spawns the browser, waits with a time limit, and reads
 * both output files before the folder goes. The picture functions stand apart and work only on
 * what they are passed, with spans_holding built on count_in.
 */
#include "browser.h"

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace browser {
namespace fs = std::filesystem;
namespace {

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const fs::path& path) {
    std::ostringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

// A folder of its own for one run: the profile and what the browser prints.
class RunFolder {
public:
    RunFolder() {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/cstest-chromium-XXXXXX";
        if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
        path_ = pattern;
        fs::create_directory(path_ / "profile");
    }
    ~RunFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::vector<std::string> command(const std::string& chromium, const fs::path& profile, const fs::path& page,
                                 const std::vector<std::string>& options) {
    // The resolver rule makes every host name fail to resolve, so a page cannot reach hosts by
    // name during a run.
    std::vector<std::string> args{chromium,
                                  "--headless",
                                  "--disable-gpu",
                                  "--disable-quic",
                                  "--no-first-run",
                                  "--disable-background-networking",
                                  "--disable-component-update",
                                  "--disable-sync",
                                  "--user-data-dir=" + profile.string(),
                                  "--host-resolver-rules=MAP * ~NOTFOUND",
                                  "--enable-logging=stderr",
                                  "--v=0"};
    // Chromium's sandbox cannot start as root; anyone else keeps it.
    if (geteuid() == 0) args.push_back("--no-sandbox");
    args.insert(args.end(), options.begin(), options.end());
    // A file URL needs an absolute path, so a relative page is resolved against the current
    // directory.
    args.push_back("file://" + fs::absolute(page).string());
    return args;
}

// Starts `args` in a process group of its own, with no input and its output in files.
pid_t start(const std::vector<std::string>& args, const fs::path& output, const fs::path& errors) {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 gives the child a new group whose id is its own pid; wait_for depends on this when
    // it signals -child.
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<char*> argv;
    // The pointers borrow from args, which must stay unchanged until the spawn call returns.
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t child = -1;
    // posix_spawnp returns the error number itself, so it is kept while the attributes and file
    // actions are released, and only then turned into an exception.
    const int failed = posix_spawnp(&child, argv[0], &files, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    if (failed != 0) throw std::runtime_error("cannot start " + args[0]);
    return child;
}

// The child's exit status, or -1 if `limit` passed first and it was stopped. Whatever
// the child started in its group is stopped either way.
int wait_for(pid_t child, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    pid_t ended = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs, so ended stays 0 only if the
    // deadline passed first.
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(-child, SIGKILL);
    if (ended == 0) {
        // The killed child still has to be reaped, or it would remain as a zombie.
        waitpid(child, &status, 0);
        return -1;
    }
    // Death by a signal is reported as shells do: SIGSEGV, 11, gives 139.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::uint8_t hex_byte(const std::string& hex, std::size_t at) {
    return static_cast<std::uint8_t>(std::stoi(hex.substr(at, 2), nullptr, 16));
}

}  // namespace

// A non-empty CHROMIUM wins and is returned without a check; otherwise the first executable in
// PATH order is taken, or "" if there is none.
std::string find_chromium() {
    if (const char* chosen = std::getenv("CHROMIUM"); chosen != nullptr && *chosen != 0) return chosen;
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        // An empty PATH entry means the current directory.
        const fs::path candidate = fs::path(folder.empty() ? "." : folder) / "chromium";
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return "";
}

Run run_chromium(const std::string& chromium, const fs::path& page, const std::vector<std::string>& options,
                 std::chrono::seconds limit) {
    // Must outlive both reads below, since its destructor deletes the output; it also cleans up if
    // starting the browser throws.
    const RunFolder folder;
    const fs::path output = folder.path() / "output", errors = folder.path() / "errors";
    Run run;
    run.status = wait_for(start(command(chromium, folder.path() / "profile", page, options), output, errors), limit);
    run.output = read_file(output);
    run.errors = read_file(errors);
    return run;
}

std::vector<std::string> page_messages(const std::string& errors) {
    std::vector<std::string> messages;
    std::istringstream lines(errors);
    for (std::string line; std::getline(lines, line);)
        if (line.find(":CONSOLE") != std::string::npos) messages.push_back(line);
    return messages;
}

// Expects the form #rrggbb and skips the first character: #ff8000 gives 255, 128, 0.
Rgb rgb(const std::string& hex) { return {hex_byte(hex, 1), hex_byte(hex, 3), hex_byte(hex, 5)}; }

std::optional<Picture> read_png(const fs::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
    // Setting the format between the two libpng calls makes it convert any kind of PNG to three
    // 8-bit channels per pixel.
    image.format = PNG_FORMAT_RGB;
    Picture picture;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
    // libpng writes packed bytes straight into the vector, which works only if Rgb has no padding.
    static_assert(sizeof(Rgb) == 3);
    if (!png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return picture;
}

// For kColumns, index is an x and the walk goes down the height; otherwise it is a y and the walk
// goes along the width.
int count_in(const Picture& picture, Rgb colour, Axis axis, int index) {
    const int along = axis == Axis::kColumns ? picture.height : picture.width;
    int count = 0;
    for (int i = 0; i < along; ++i)
        count += (axis == Axis::kColumns ? picture.at(index, i) : picture.at(i, index)) == colour;
    return count;
}

// Runs of neighbouring columns or rows with at least one pixel of the colour, both ends inclusive:
// hits at 2, 3, 4 and 7 give {2, 4} and {7, 7}.
std::vector<Span> spans_holding(const Picture& picture, Rgb colour, Axis axis) {
    const int across = axis == Axis::kColumns ? picture.width : picture.height;
    std::vector<Span> spans;
    for (int index = 0; index < across; ++index) {
        if (count_in(picture, colour, axis, index) == 0) continue;
        if (!spans.empty() && spans.back().last == index - 1) {
            spans.back().last = index;
        } else {
            spans.push_back({index, index});
        }
    }
    return spans;
}

}  // namespace browser
