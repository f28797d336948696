// The lab set-up of packaging/lab/setup-lab.sh, tried for real: a service account, a
// candidate's account, sudo and an SSH server of the test's own on a loopback port.
// A candidate's login lands in the test and, when it ends, in nothing else; a lost link
// resumes the attempt; a candidate begins only the attempts allowed; the program (with
// its answer key) and the record stay out of the candidate's reach. The set-up checks before it changes, can be run again, and
// calls the lab set up only when the SSH server applies its block. It needs root, to
// make the accounts and run the server.
#include <gtest/gtest.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "tmux.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using terminal_test::Command;
using terminal_test::Launch;
using terminal_test::quoted;
using terminal_test::Session;

int shell(const std::string& command) { return terminal_test::run_shell(command + " >/dev/null").status; }

// Port 0 in the zeroed address asks the kernel to choose a free port, and getsockname reads the
// choice back. The socket is closed before returning so that the server can bind the same number.
int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

// A completed connection is enough to show that the server listens; nothing is sent, and the
// socket is closed at once.
bool accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

bool group_exists(const std::string& name) { return getgrnam(name.c_str()) != nullptr; }
bool account_exists(const std::string& name) { return getpwnam(name.c_str()) != nullptr; }

// The members a group lists by name.
std::string members_of(const std::string& group) {
    const Command entry = terminal_test::run_shell("getent group " + group);
    return entry.output.substr(entry.output.rfind(':') + 1);
}

unsigned mode_of(const fs::path& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A PATH on which every program of this machine is found but `missing`.
std::string path_without(const fs::path& folder, const std::string& missing) {
    fs::create_directories(folder);
    for (const char* place : {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
        std::error_code absent;
        for (const auto& entry : fs::directory_iterator(place, absent)) {
            const fs::path link = folder / entry.path().filename();
            if (entry.path().filename() != missing && !fs::exists(fs::symlink_status(link)))
                fs::create_symlink(entry.path(), link);
        }
    }
    return folder.string();
}

// The places and names of one lab, in a scratch folder of the test's own, with a copy of
// the program and its questions, the SSH server's main configuration, and the set-up
// run on them. `spaces` puts a space in every path the set-up is given. What the set-up
// made is taken down at the end.
class LabFolder {
public:
    explicit LabFolder(bool spaces = false)
        : id_(std::to_string(getpid())), account_("cstl" + id_), group_("cstg" + id_) {
        char pattern[] = "/tmp/cstest-lab-XXXXXX";
        root_ = mkdtemp(pattern);
        chmod(root_.c_str(), 0755);
        base_ = root_ / (spaces ? "lab with spaces" : "lab");
        install_program();
        fs::create_directories(temporary_folder());
        port_ = free_port();
        settings_ = {{"LAB_ACCOUNT", account_},
                     {"LAB_GROUP", group_},
                     {"LAB_STATE", state().string()},
                     {"LAB_PROGRAM", program().string()},
                     {"LAB_LAUNCHER", launcher().string()},
                     {"LAB_SUDOERS", "/etc/sudoers.d/cstest" + std::string(spaces ? " lab " : "-lab-") + id_},
                     {"LAB_SSHD_CONF", block().string()},
                     {"LAB_SSHD_MAIN", main_configuration().string()},
                     {"TMPDIR", temporary_folder().string()}};
        EXPECT_EQ(shell("ssh-keygen -q -t ed25519 -N '' -f " + quoted((root_ / "host_key").string())), 0);
        write_main_configuration(true);
    }
    ~LabFolder() {
        shell("pkill -KILL -u " + account_);
        shell("userdel " + account_);
        shell("groupdel " + group_);
        fs::remove(setting("LAB_SUDOERS"));
        fs::remove_all(root_);
    }
    LabFolder(const LabFolder&) = delete;
    LabFolder& operator=(const LabFolder&) = delete;

    // The set-up with these settings changed.
    Command set_up(const std::map<std::string, std::string>& changed = {}) const {
        std::map<std::string, std::string> settings = settings_;
        for (const auto& [name, value] : changed) settings[name] = value;
        std::string command = "env";
        for (const auto& [name, value] : settings) command += " " + quoted(name + "=" + value);
        return terminal_test::run_shell(command + " bash " + quoted(LAB_SCRIPT));
    }
    // The server's configuration, which includes the lab's block or not.
    void write_main_configuration(bool with_include) const {
        std::ofstream out(main_configuration());
        out << "Port " << port_ << "\nListenAddress 127.0.0.1\n"
            << "HostKey " << (root_ / "host_key").string() << "\n"
            << "PidFile " << (root_ / "sshd.pid").string() << "\n"
            << "AuthorizedKeysFile " << (root_ / "authorized/%u").string() << "\n"
            << "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
            << "UsePAM no\nStrictModes no\nPrintMotd no\nPrintLastLog no\n";
        if (with_include) out << "Include \"" << block().string() << "\"\n";
    }
    // The settings in force for a login of `user`, one "name value" a line.
    std::string settings_in_force(const std::string& user) const {
        return terminal_test::run_shell("/usr/sbin/sshd -T -f " + quoted(main_configuration().string()) + " -C user=" + user +
                                        ",host=localhost,addr=127.0.0.1")
            .output;
    }

    const fs::path& root() const { return root_; }
    const std::string& account() const { return account_; }
    const std::string& group() const { return group_; }
    std::string setting(const std::string& name) const { return settings_.at(name); }
    int port() const { return port_; }
    fs::path program() const { return base_ / "bin/cstest"; }
    fs::path state() const { return base_ / "state"; }
    fs::path launcher() const { return base_ / "lib/lab-test"; }
    fs::path block() const { return base_ / "sshd-lab.conf"; }
    fs::path main_configuration() const { return root_ / "sshd_config"; }
    fs::path temporary_folder() const { return root_ / "tmp"; }

private:
    void install_program() {
        fs::create_directories(base_ / "bin");
        fs::create_directories(base_ / "share/cstest");
        fs::copy_file(CSTEST, program());
        for (const char* name : {"question.txt", "answer.txt", "q45_46.txt"})
            fs::copy_file(fs::path(MATERIAL_DIR) / name, base_ / "share/cstest" / name);
    }

    std::string id_, account_, group_;
    fs::path root_, base_;
    int port_ = 0;
    std::map<std::string, std::string> settings_;
};

// A lab on this machine, set up by the lab's own script, with one candidate and a
// server that reads the lab's block.
class Lab {
public:
    explicit Lab(bool spaces = false) : folder_(spaces), candidate_("cstc" + std::to_string(getpid())) {
        const Command set_up = folder_.set_up();
        EXPECT_EQ(set_up.status, 0) << set_up.output;
        EXPECT_NE(set_up.output.find("the lab is set up"), std::string::npos) << set_up.output;
        add_candidate();
        start_server();
    }
    ~Lab() {
        if (server_ > 0) {
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
        }
        shell("pkill -KILL -u " + candidate_);
        shell("userdel " + candidate_);
    }
    Lab(const Lab&) = delete;
    Lab& operator=(const Lab&) = delete;

    const LabFolder& folder() const { return folder_; }
    const fs::path& root() const { return folder_.root(); }
    const std::string& candidate() const { return candidate_; }
    std::string ssh(const std::string& options) const {
        return "ssh " + options + " -i " + quoted((root() / "key").string()) + " -p " + std::to_string(folder_.port()) +
               " -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR -o BatchMode=yes " +
               candidate_ + "@127.0.0.1";
    }
    // The candidate's login, with a terminal, in a terminal of the test's own.
    std::unique_ptr<Session> log_in() const {
        Launch launch;
        launch.folder = root();
        return std::make_unique<Session>((root() / "login.sh").string(), launch);
    }
    // What the terminal and the server show, for a failure's message.
    std::string diagnosis(const Session& session) const {
        std::string text = "pane:\n";
        for (const std::string& row : session.rows()) text += row + "\n";
        return text + "errors: " + session.errors() + "\nserver: " + terminal_test::read_file((root() / "sshd.log").string());
    }
    // Whether a test program still runs as the service account.
    bool test_running() const { return shell("pgrep -u " + folder_.account()) == 0; }

private:
    void add_candidate() {
        const std::string home = quoted((root() / "home").string());
        ASSERT_EQ(shell("useradd -M -d " + home + " -G " + folder_.group() + " -s /bin/sh " + candidate_), 0);
        ASSERT_EQ(shell("usermod -p '*' " + candidate_), 0);  // no password, but not locked: keys only
        fs::create_directories(root() / "home");
        ASSERT_EQ(shell("chown " + candidate_ + " " + home), 0);
        ASSERT_EQ(shell("ssh-keygen -q -t ed25519 -N '' -f " + quoted((root() / "key").string())), 0);
        fs::create_directories(root() / "authorized");
        fs::copy_file(root() / "key.pub", root() / "authorized" / candidate_);
    }

    void start_server() {
        fs::create_directories("/run/sshd");
        server_ = fork();
        if (server_ == 0) {
            execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-f", folder_.main_configuration().c_str(), "-E",
                  (root() / "sshd.log").c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_TRUE(Session::wait_for([&] { return accepts(folder_.port()); }, 10s))
            << terminal_test::read_file((root() / "sshd.log").string());
        std::ofstream(root() / "login.sh") << "#!/bin/sh\nexec " << ssh("-tt") << "\n";
        chmod((root() / "login.sh").c_str(), 0755);
    }

    LabFolder folder_;
    std::string candidate_;
    pid_t server_ = -1;
};

class LabSetUp : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "the lab's test makes accounts and runs an SSH server: it needs root";
        lab_ = std::make_unique<Lab>(spaces());
    }
    virtual bool spaces() const { return false; }
    // A login past the introduction, at question 1.
    std::unique_ptr<Session> log_in_to_the_test() const {
        auto session = lab_->log_in();
        EXPECT_TRUE(session->wait_for_text("Желаем успеха!")) << lab_->diagnosis(*session);
        session->send_keys({"Enter"});
        return session;
    }
    // A login lands in the test, and Esc ends the test and the session with it.
    void expect_the_test_and_nothing_after() const;
    std::unique_ptr<Lab> lab_;
};

// The same lab with a space in every path the set-up was given.
class LabSetUpWithSpaces : public LabSetUp {
protected:
    bool spaces() const override { return true; }
};

// Whether the number box shows question n.
bool shows_question(const Session& session, int n) {
    // The number sits at the end of the fourth row, padded on the left. For question 1 the row
    // must end in three spaces and a 1, which 11 with its two spaces does not match. The padding
    // suits numbers below 10.
    return Session::wait_for([&] {
        const auto rows = session.rows();
        return rows.size() > 3 && rows[3].ends_with("   " + std::to_string(n));
    });
}

void LabSetUp::expect_the_test_and_nothing_after() const {
    const auto session = log_in_to_the_test();
    ASSERT_TRUE(shows_question(*session, 1)) << lab_->diagnosis(*session);
    session->send_keys({"Escape"});
    ASSERT_TRUE(session->wait_for_end()) << "the candidate was given something after the test";
    EXPECT_EQ(session->status(), 0);
    EXPECT_TRUE(Session::wait_for([&] { return !lab_->test_running(); }));
}

TEST_F(LabSetUp, ALoginLandsInTheTestAndEscLogsOut) { expect_the_test_and_nothing_after(); }

TEST_F(LabSetUpWithSpaces, ALoginLandsInTheTestAndEscLogsOut) { expect_the_test_and_nothing_after(); }

TEST_F(LabSetUp, ALostLinkResumesTheAttempt) {
    {
        const auto session = log_in_to_the_test();
        ASSERT_TRUE(shows_question(*session, 1));
        session->send_keys({"Enter"});
        session->send_keys({"Enter"});
        ASSERT_TRUE(shows_question(*session, 3));
        kill(session->program_pid(), SIGKILL);  // the client goes, as a dropped link takes it
        ASSERT_TRUE(session->wait_for_end());
    }
    ASSERT_TRUE(Session::wait_for([&] { return !lab_->test_running(); }, 10s)) << "the test outlived its link";
    const auto again = lab_->log_in();
    ASSERT_TRUE(shows_question(*again, 3)) << "not resumed at question 3";
    const auto rows = again->rows();
    EXPECT_EQ(std::find_if(rows.begin(), rows.end(), [](const std::string& r) { return r.find("Желаем успеха!") != std::string::npos; }),
              rows.end());

    // The log has the SSH client's address, which the launcher was given through sudo.
    const LabFolder& folder = lab_->folder();
    const Command log = terminal_test::run_shell("sudo -u " + folder.account() + " " + quoted(folder.program().string()) +
                                                 " log " + lab_->candidate() + " --csv --record " +
                                                 quoted((folder.state() / "lab.db").string()));
    ASSERT_EQ(log.status, 0) << log.output;
    for (const char* event : {",started,", ",lost,", ",resumed,3,"}) {
        const std::size_t at = log.output.find(event);
        ASSERT_NE(at, std::string::npos) << event << "\n" << log.output;
        const std::string line = log.output.substr(at, log.output.find('\n', at) - at);
        EXPECT_NE(line.find(",127.0.0.1,"), std::string::npos) << line;
    }
}

// The examiner's live view in the lab, as the service account through sudo: the
// candidate's program seen running over SSH, from the client's address, and the attempt
// away once the link is cut; q ends the view.
TEST_F(LabSetUp, TheExaminerWatchesTheRoom) {
    const LabFolder& folder = lab_->folder();
    const fs::path watching = lab_->root() / "watch.sh";
    std::ofstream(watching) << "#!/bin/sh\nexec sudo -u " << folder.account() << " " << quoted(folder.program().string())
                            << " status --watch --record " << quoted((folder.state() / "lab.db").string()) << "\n";
    chmod(watching.c_str(), 0755);
    const auto session = log_in_to_the_test();
    ASSERT_TRUE(shows_question(*session, 1)) << lab_->diagnosis(*session);
    session->send_keys({"Enter"});
    ASSERT_TRUE(shows_question(*session, 2));

    Launch launch;
    launch.folder = lab_->root();
    launch.rows = 25;
    const Session watch(watching.string(), launch);
    const auto row_of_the_candidate = [&] {
        for (const std::string& row : watch.rows())
            if (row.find(lab_->candidate()) != std::string::npos) return row;
        return std::string();
    };
    const auto shows = [&](const std::string& state) {
        return Session::wait_for([&] { return row_of_the_candidate().find(state) != std::string::npos; }, 10s);
    };
    ASSERT_TRUE(shows(" идёт ")) << row_of_the_candidate() << "\n" << watch.errors();
    EXPECT_NE(row_of_the_candidate().find("(127.0.0.1)"), std::string::npos) << row_of_the_candidate();
    EXPECT_EQ(row_of_the_candidate().rfind("  ", 0), 0u) << "not marked: " << row_of_the_candidate();

    kill(session->program_pid(), SIGKILL);  // the client goes, as a dropped link takes it
    ASSERT_TRUE(session->wait_for_end());
    ASSERT_TRUE(shows(" нет связи ")) << row_of_the_candidate();
    EXPECT_EQ(row_of_the_candidate().rfind("! ", 0), 0u) << "marked: " << row_of_the_candidate();
    watch.send_keys({"q"});
    ASSERT_TRUE(watch.wait_for_end());
    EXPECT_EQ(watch.status(), 0);
}

// A link gone silent keeps its session until the server gives it up; the examiner can
// end it at once by ending the candidate's processes, and the next login resumes.
TEST_F(LabSetUp, AStaleSessionEndedByHandResumesAtTheNextLogin) {
    const auto session = log_in_to_the_test();
    ASSERT_TRUE(shows_question(*session, 1));
    session->send_keys({"Enter"});
    ASSERT_TRUE(shows_question(*session, 2));
    kill(session->program_pid(), SIGSTOP);  // the client falls silent, its connection open
    ASSERT_EQ(shell("pkill -u " + lab_->candidate()), 0);
    EXPECT_TRUE(Session::wait_for([&] { return !lab_->test_running(); }, 10s)) << "the test outlived its session";
    kill(session->program_pid(), SIGKILL);
    const auto again = lab_->log_in();
    EXPECT_TRUE(shows_question(*again, 2)) << lab_->diagnosis(*again);
}

TEST_F(LabSetUp, TheCandidateReachesNeitherTheKeyNorTheRecord) {
    // A command asked for over SSH is not run: the test is, and without a terminal it
    // will not start (nor use up the candidate's attempt).
    const std::string asked = terminal_test::run_shell(lab_->ssh("-T") + " cat /etc/passwd").output;
    EXPECT_EQ(asked.find("root:"), std::string::npos) << asked;
    EXPECT_NE(asked.find("нужен терминал"), std::string::npos) << asked;
    {
        const auto session = log_in_to_the_test();
        session->send_keys({"Enter"});
        ASSERT_TRUE(shows_question(*session, 2));
        session->send_keys({"Escape"});
        ASSERT_TRUE(session->wait_for_end());
    }
    const LabFolder& folder = lab_->folder();
    struct stat program {}, state {}, record {};
    ASSERT_EQ(stat(folder.program().c_str(), &program), 0);
    ASSERT_EQ(stat(folder.state().c_str(), &state), 0);
    ASSERT_EQ(stat((folder.state() / "lab.db").c_str(), &record), 0) << "the test kept no record";
    const passwd* service = getpwnam(folder.account().c_str());
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(program.st_mode & 07777, 0750u);
    EXPECT_EQ(program.st_uid, 0u);
    EXPECT_EQ(program.st_gid, service->pw_gid);
    EXPECT_EQ(state.st_mode & 07777, 0700u);
    EXPECT_EQ(state.st_uid, service->pw_uid);
    EXPECT_EQ(record.st_mode & 07777, 0600u);
    EXPECT_EQ(record.st_uid, service->pw_uid);

    const std::string as_candidate = "runuser -u " + lab_->candidate() + " -- ";
    EXPECT_NE(shell(as_candidate + "cat " + quoted(folder.program().string())), 0) << "the program can be read";
    EXPECT_NE(shell(as_candidate + quoted(folder.program().string()) + " --version"), 0) << "the program can be run";
    EXPECT_NE(shell(as_candidate + "cat " + quoted((folder.state() / "lab.db").string())), 0) << "the record can be read";

}

// A candidate may begin one attempt, and one left at its first question is used: the
// next login is refused, saying so, until LAB_ATTEMPTS allows more or the examiner
// grants another, as an examiner's command runs in the lab: through sudo, as the
// service account.
TEST_F(LabSetUp, OneAttemptUnlessMoreAreAllowed) {
    const auto used = [this] {
        const auto session = log_in_to_the_test();
        ASSERT_TRUE(shows_question(*session, 1)) << lab_->diagnosis(*session);
        session->send_keys({"Escape"});
        ASSERT_TRUE(session->wait_for_end());
    };
    const auto refused = [this] {
        const auto session = lab_->log_in();
        EXPECT_TRUE(session->wait_for_text("у кандидата " + lab_->candidate() + " не осталось попыток"))
            << lab_->diagnosis(*session);
        ASSERT_TRUE(session->wait_for_end());
        EXPECT_EQ(session->status(), 1);
    };
    used();
    refused();

    const Command two = lab_->folder().set_up({{"LAB_ATTEMPTS", "2"}});
    ASSERT_EQ(two.status, 0) << two.output;
    used();
    refused();

    const LabFolder& folder = lab_->folder();
    const Command granted = terminal_test::run_shell(
        "sudo -u " + folder.account() + " " + quoted(folder.program().string()) + " allow " + lab_->candidate() +
        " --attempts 1 --reason 'сбой сети' --record " + quoted((folder.state() / "lab.db").string()));
    ASSERT_EQ(granted.status, 0) << granted.output;
    EXPECT_NE(granted.output.find("добавлено попыток: 1"), std::string::npos) << granted.output;
    used();
    refused();
}

// Answers in an order of each attempt's own only where the set-up is asked for them.
TEST_F(LabSetUp, ShufflesTheAnswersOnlyWhenAsked) {
    const auto launcher = [this] { return terminal_test::read_file(lab_->folder().launcher().string()); };
    EXPECT_EQ(launcher().find("--shuffle"), std::string::npos) << launcher();
    const Command shuffled = lab_->folder().set_up({{"LAB_SHUFFLE", "1"}});
    ASSERT_EQ(shuffled.status, 0) << shuffled.output;
    EXPECT_NE(launcher().find(" --shuffle "), std::string::npos) << launcher();
}

// The settings in force, name to value, from the lines of `sshd -T`.
std::map<std::string, std::string> settings_from(const std::string& lines) {
    std::map<std::string, std::string> settings;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) {
        const std::size_t space = line.find(' ');
        if (space != std::string::npos) settings[line.substr(0, space)] = line.substr(space + 1);
    }
    return settings;
}

TEST_F(LabSetUp, TheServerGivesACandidateTheLabsSettings) {
    auto in_force = settings_from(lab_->folder().settings_in_force(lab_->candidate()));
    for (const char* off : {"allowtcpforwarding", "allowstreamlocalforwarding", "allowagentforwarding", "x11forwarding",
                            "permittunnel", "permituserrc"})
        EXPECT_EQ(in_force[off], "no") << off;
    // A silent link is given up within about a minute, and not at the first stall.
    const int interval = std::stoi(in_force["clientaliveinterval"]);
    const int misses = std::stoi(in_force["clientalivecountmax"]);
    EXPECT_GE(interval, 5);
    EXPECT_GE(interval * misses, 30);
    EXPECT_LE(interval * misses, 90);

    // The forced command, run as the candidate's login would run it, takes no program
    // from the candidate's PATH: a sudo of their own is never run.
    const std::string forced = in_force["forcecommand"];
    ASSERT_NE(forced.find(lab_->folder().launcher().string()), std::string::npos) << forced;
    const fs::path own = lab_->root() / "own programs";
    fs::create_directories(own);
    std::ofstream(own / "sudo") << "#!/bin/sh\necho the candidate's own sudo\n";
    chmod((own / "sudo").c_str(), 0755);
    const Command run = terminal_test::run_shell("runuser -u " + lab_->candidate() + " -- env PATH=" +
                                                 quoted(own.string() + ":/usr/bin:/bin") + " /bin/sh -c " + quoted(forced));
    EXPECT_EQ(run.output.find("own sudo"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("нужен терминал"), std::string::npos) << run.output;
}

// Over a slow link the bytes of an arrow key come apart: the lab's escape delay keeps
// them one key, and a lone Esc still ends the test.
TEST_F(LabSetUp, AnArrowKeySplitOverTheLinkStaysAnArrowKey) {
    const auto session = log_in_to_the_test();
    ASSERT_TRUE(shows_question(*session, 1));
    const testing_support::Frame moved =
        testing_support::run_program(testing_support::data_files_in(MATERIAL_DIR), "Enter Down").last();
    const std::string marker = std::to_string(moved.cursor_x - 1) + "," + std::to_string(moved.cursor_y - 1);
    ASSERT_NE(session->format("#{cursor_x},#{cursor_y}"), marker);
    session->send_bytes("\x1b");
    std::this_thread::sleep_for(200ms);
    session->send_bytes("[B");
    EXPECT_TRUE(Session::wait_for([&] { return session->format("#{cursor_x},#{cursor_y}") == marker; }))
        << lab_->diagnosis(*session);
    EXPECT_TRUE(lab_->test_running()) << "the split key was taken as Esc";
    session->send_bytes("\x1b");
    ASSERT_TRUE(session->wait_for_end()) << "a lone Esc did not end the test";
    EXPECT_EQ(session->status(), 0);
}

// ---- The set-up's checks, without a server.

class LabSetUpRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "the lab's set-up makes accounts: it needs root";
        folder_ = std::make_unique<LabFolder>();
    }
    bool temporary_folder_empty() const { return fs::is_empty(folder_->temporary_folder()); }
    std::unique_ptr<LabFolder> folder_;
};

struct RefusalCase {
    const char* name;
    // What is wrong, as the settings it changes (on the folder when it needs one).
    std::function<std::map<std::string, std::string>(const LabFolder&)> spoil;
    const char* said;  // what the refusal says
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

std::map<std::string, std::string> path_lacking(const LabFolder& folder, const std::string& tool) {
    return {{"PATH", path_without(folder.root() / ("path without " + tool), tool)}};
}

const RefusalCase kRefusals[] = {
    {"sudo_missing", [](const LabFolder& f) { return path_lacking(f, "sudo"); }, "sudo is missing: install the package sudo"},
    {"visudo_missing", [](const LabFolder& f) { return path_lacking(f, "visudo"); }, "visudo is missing: install the package sudo"},
    {"sshd_missing", [](const LabFolder& f) { return path_lacking(f, "sshd"); }, "install the package openssh-server"},
    {"relative_path", [](const LabFolder&) { return std::map<std::string, std::string>{{"LAB_STATE", "var/lib/cstest"}}; },
     "LAB_STATE=var/lib/cstest: the path must be absolute"},
    {"quote_in_path",
     [](const LabFolder& f) {
         return std::map<std::string, std::string>{{"LAB_LAUNCHER", (f.root() / "it's/lab-test").string()}};
     },
     "LAB_LAUNCHER="},
    {"candidates_in_the_service_group",
     [](const LabFolder& f) { return std::map<std::string, std::string>{{"LAB_GROUP", f.account()}}; },
     "is the service account's own group"},
    {"name_of_an_option", [](const LabFolder&) { return std::map<std::string, std::string>{{"LAB_GROUP", "-x"}}; },
     "LAB_GROUP=-x: a name is"},
    {"no_main_configuration",
     [](const LabFolder& f) {
         return std::map<std::string, std::string>{{"LAB_SSHD_MAIN", (f.root() / "no such file").string()}};
     },
     "the SSH server's main configuration is not there"},
    {"password_in_the_records_uri",
     [](const LabFolder&) {
         return std::map<std::string, std::string>{{"LAB_RECORD", "postgresql://cstest:secret@exam.school/cstest"}};
     },
     "LAB_RECORD holds a password"},
    {"password_parameter_in_the_records_uri",
     [](const LabFolder&) {
         return std::map<std::string, std::string>{{"LAB_RECORD", "postgresql:///cstest?host=/run&password=secret"}};
     },
     "LAB_RECORD holds a password"},
    {"quote_in_the_records_uri",
     [](const LabFolder&) { return std::map<std::string, std::string>{{"LAB_RECORD", "postgresql:///it's"}}; },
     "LAB_RECORD="},
    {"shuffle_neither_on_nor_off",
     [](const LabFolder&) { return std::map<std::string, std::string>{{"LAB_SHUFFLE", "yes"}}; },
     "LAB_SHUFFLE=yes: 1 shows each attempt's answers in an order of its own"},
    {"attempts_not_a_whole_number",
     [](const LabFolder&) { return std::map<std::string, std::string>{{"LAB_ATTEMPTS", "0"}}; },
     "LAB_ATTEMPTS=0: the attempts a candidate may begin are a whole number from 1 to 100"},
    {"a_persons_account",
     [](const LabFolder& f) {
         EXPECT_EQ(shell("useradd --no-user-group -M " + f.account()), 0);
         return std::map<std::string, std::string>{};
     },
     "is not a system account"},
};

class LabSetUpRefuses : public LabSetUpRun, public ::testing::WithParamInterface<RefusalCase> {};

// Each refusal comes before anything is made or changed.
TEST_P(LabSetUpRefuses, BeforeItMakesAnything) {
    const RefusalCase& c = GetParam();
    const auto changed = c.spoil(*folder_);
    const bool account_there = account_exists(folder_->account());
    const Command run = folder_->set_up(changed);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("set up;"), std::string::npos) << run.output;

    EXPECT_FALSE(group_exists(folder_->group()));
    EXPECT_EQ(account_exists(folder_->account()), account_there);
    EXPECT_FALSE(fs::exists(folder_->state()));
    EXPECT_FALSE(fs::exists(folder_->launcher()));
    EXPECT_FALSE(fs::exists(folder_->setting("LAB_SUDOERS")));
    EXPECT_FALSE(fs::exists(folder_->block()));
    EXPECT_EQ(mode_of(folder_->program()), mode_of(CSTEST)) << "the program's modes were changed";
    EXPECT_TRUE(temporary_folder_empty());
}

INSTANTIATE_TEST_SUITE_P(Lab, LabSetUpRefuses, testing::ValuesIn(kRefusals),
                         [](const auto& c) { return std::string(c.param.name); });

struct HalfWayCase {
    const char* name;
    // Makes the set-up fail after it has begun to make things; the settings it changes.
    std::function<std::map<std::string, std::string>(const LabFolder&)> spoil;
    std::function<void(const LabFolder&)> mend;  // after which the folder's own settings do
    const char* said;                            // what the failure says
};

void PrintTo(const HalfWayCase& c, std::ostream* out) { *out << c.name; }

std::string dotted_sudoers(const LabFolder& folder) { return folder.setting("LAB_SUDOERS") + ".conf"; }

const HalfWayCase kHalfWay[] = {
    {"main_configuration_without_the_include",
     [](const LabFolder& f) {
         f.write_main_configuration(false);
         return std::map<std::string, std::string>{};
     },
     [](const LabFolder& f) { f.write_main_configuration(true); }, "the lab is NOT set up"},
    {"sudoers_file_that_sudo_skips",
     [](const LabFolder& f) { return std::map<std::string, std::string>{{"LAB_SUDOERS", dotted_sudoers(f)}}; },
     [](const LabFolder& f) { fs::remove(dotted_sudoers(f)); }, "sudo does not let a candidate run"},
    // No server behind the socket: the program's own words say why.
    {"records_server_out_of_reach",
     [](const LabFolder& f) {
         return std::map<std::string, std::string>{
             {"LAB_RECORD", "postgresql:///cstest?host=" + (f.root() / "no-server").string()}};
     },
     [](const LabFolder&) {}, "запись попыток postgresql:///cstest?host="},
    {"launchers_folder_a_file",
     [](const LabFolder& f) {
         std::ofstream(f.launcher().parent_path()) << "in the way\n";
         return std::map<std::string, std::string>{};
     },
     [](const LabFolder& f) { fs::remove(f.launcher().parent_path()); }, "failed (status"},
};

class LabSetUpHalfWay : public LabSetUpRun, public ::testing::WithParamInterface<HalfWayCase> {};

// What the set-up writes, to compare one run with the next.
std::string written(const LabFolder& folder) {
    return terminal_test::read_file(folder.launcher().string()) + terminal_test::read_file(folder.setting("LAB_SUDOERS")) +
           terminal_test::read_file(folder.block().string());
}

// A set-up that fails half-way says so and leaves what it made; once the fault is
// mended it completes, and a run after that changes nothing.
TEST_P(LabSetUpHalfWay, CompletesWhenRunAgainAfterTheMend) {
    const HalfWayCase& c = GetParam();
    const Command failed = folder_->set_up(c.spoil(*folder_));
    EXPECT_EQ(failed.status, 1) << failed.output;
    EXPECT_NE(failed.output.find(c.said), std::string::npos) << failed.output;
    EXPECT_EQ(failed.output.find("set up;"), std::string::npos) << failed.output;
    EXPECT_TRUE(group_exists(folder_->group()));
    EXPECT_TRUE(account_exists(folder_->account()));
    EXPECT_TRUE(fs::exists(folder_->state()));
    EXPECT_TRUE(temporary_folder_empty());
    EXPECT_EQ(members_of(folder_->group()), "\n") << "the check's candidate was left behind";

    c.mend(*folder_);
    const Command mended = folder_->set_up();
    EXPECT_EQ(mended.status, 0) << mended.output;
    EXPECT_NE(mended.output.find("the lab is set up"), std::string::npos) << mended.output;
    const std::string first = written(*folder_);
    const Command again = folder_->set_up();
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_EQ(written(*folder_), first);
    EXPECT_EQ(mode_of(folder_->program()), 0750u);
    EXPECT_TRUE(temporary_folder_empty());
    EXPECT_EQ(members_of(folder_->group()), "\n") << "the check's candidate was left behind";
}

INSTANTIATE_TEST_SUITE_P(Lab, LabSetUpHalfWay, testing::ValuesIn(kHalfWay),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
