// The program as it is installed: into a prefix by the build's install step, and as a
// Debian package unpacked, each started from an empty folder in a terminal, where it
// finds the material installed with it.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "format.h"
#include "tmux.h"

namespace {

namespace fs = std::filesystem;
using terminal_test::Command;
using terminal_test::Launch;
using terminal_test::Session;

Command run(const std::string& command) { return terminal_test::run_shell(command); }
std::string shell_word(const fs::path& path) { return terminal_test::quoted(path.string()); }

// The built-in answer key, as the program holds it: one letter a question.
std::string answer_key() {
    std::string key;
    for (int n = 1; n <= format::kQuestions; ++n) key += testing_support::right_letter(n);
    return key;
}

// A file as it was written, before the package compressed it.
std::string contents_of(const fs::path& file) {
    return file.extension() == ".gz" ? run("gzip -dc " + shell_word(file)).output : terminal_test::read_file(file.string());
}

// Nothing in the package that everyone may read holds the key, or the authors' notes,
// which can say which answer is right. The program holds the key: the lab's set-up
// makes it readable by the service account alone.
void expect_no_key_readable_by_all(const fs::path& package, const fs::path& unpacked) {
    const std::string key = answer_key();
    const std::string notes = terminal_test::read_file(MATERIAL_DIR "/notes.txt");
    ASSERT_FALSE(notes.empty()) << "no notes to look for";
    std::istringstream listing(run("dpkg-deb -c " + shell_word(package)).output);
    int readable = 0;
    for (std::string line; std::getline(listing, line);) {
        std::string mode, owner, size, date, time, name;
        std::istringstream(line) >> mode >> owner >> size >> date >> time >> name;
        const bool others_read = mode.size() == 10 && mode[0] == '-' && mode[7] == 'r';
        if (!others_read || name == "./usr/bin/cstest") continue;
        ++readable;
        const std::string text = contents_of(unpacked / name);
        EXPECT_EQ(text.find(key), std::string::npos) << name << " holds the answer key";
        EXPECT_EQ(text.find(notes), std::string::npos) << name << " holds the authors' notes";
    }
    EXPECT_GT(readable, 0) << "the package's listing was not read";
}

// The installed program started in an empty folder shows the shipped test's introduction.
void expect_installed_program_starts(const fs::path& program) {
    // Declared before the session, so the folder is removed after the session is destroyed. Being
    // empty, it offers no material that could stand in for the installed one.
    const testing_support::TempFolder empty;
    Launch launch;
    launch.folder = empty.path();
    const Session session(program.string(), launch);
    EXPECT_TRUE(session.wait_for_text("Желаем успеха!")) << session.errors();
    session.send_keys({"Enter"});
    EXPECT_TRUE(session.wait_for_text("Вопрос")) << "the shipped material was not found: " << session.errors();
    EXPECT_EQ(session.errors(), "");
}

TEST(Installed, IntoAPrefixRunsFromAnyFolder) {
    const testing_support::TempFolder prefix;
    const Command install = run("cmake --install " + shell_word(CSTEST_BUILD_DIR) + " --prefix " + shell_word(prefix.path()));
    ASSERT_EQ(install.status, 0) << install.output;
    for (const char* file : {"bin/cstest", "share/cstest/question.txt", "share/cstest/answer.txt", "share/cstest/q45_46.txt",
                             "share/man/man1/cstest.1.gz", "share/doc/cstest/README.md", "share/doc/cstest/copyright"})
        EXPECT_TRUE(fs::exists(fs::path(prefix.path()) / file)) << file;
    // The authors' notes name the keys.
    EXPECT_FALSE(fs::exists(fs::path(prefix.path()) / "share/cstest/notes.txt"));
    expect_installed_program_starts(fs::path(prefix.path()) / "bin/cstest");
}

TEST(Installed, AsADebianPackageThatLintianPasses) {
    const testing_support::TempFolder out;
    const Command pack = run("cd " + shell_word(CSTEST_BUILD_DIR) + " && cpack -G DEB -B " + shell_word(out.path()));
    ASSERT_EQ(pack.status, 0) << pack.output;
    std::vector<fs::path> packages;
    for (const auto& entry : fs::directory_iterator(out.path()))
        if (entry.path().extension() == ".deb") packages.push_back(entry.path());
    ASSERT_EQ(packages.size(), 1u) << pack.output;
    const fs::path package = packages.front();
    EXPECT_EQ(package.filename().string().rfind("cstest_" CSTEST_VERSION "_", 0), 0u) << package;

    const Command contents = run("dpkg-deb -c " + shell_word(package));
    ASSERT_EQ(contents.status, 0) << contents.output;
    for (const char* file : {"./usr/bin/cstest", "./usr/share/cstest/question.txt", "./usr/share/man/man1/cstest.1.gz",
                             "./usr/share/doc/cstest/copyright", "./usr/share/doc/cstest/changelog.gz"})
        EXPECT_NE(contents.output.find(file), std::string::npos) << file << " is not in the package:\n" << contents.output;
    EXPECT_EQ(contents.output.find("notes.txt"), std::string::npos) << "the authors' notes name the keys";
    const Command depends = run("dpkg-deb -f " + shell_word(package) + " Depends");
    EXPECT_NE(depends.output.find("libsqlite3"), std::string::npos) << "dependencies from the libraries linked: " << depends.output;
    const Command recommends = run("dpkg-deb -f " + shell_word(package) + " Recommends");
    for (const char* lab_needs : {"sudo", "openssh-server"})
        EXPECT_NE(recommends.output.find(lab_needs), std::string::npos) << "what a lab needs: " << recommends.output;

    const Command lintian = run("lintian " + shell_word(package));
    EXPECT_EQ(lintian.status, 0) << lintian.output;
    EXPECT_EQ(("\n" + lintian.output).find("\nE: "), std::string::npos) << lintian.output;

    const testing_support::TempFolder unpacked;
    ASSERT_EQ(run("dpkg -x " + shell_word(package) + " " + shell_word(unpacked.path())).status, 0);
    expect_no_key_readable_by_all(package, unpacked.path());
    expect_installed_program_starts(fs::path(unpacked.path()) / "usr/bin/cstest");
}

}  // namespace
