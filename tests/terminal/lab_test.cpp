// The lab set-up of packaging/lab/setup-lab.sh, tried for real: a service account, a
// candidate's account, sudo and an SSH server of the test's own on a loopback port.
// A candidate's login lands in the test and, when it ends, in nothing else; a lost link
// resumes the attempt; the program (with its answer key) and the record stay out of
// the candidate's reach. It needs root, to make the accounts and run the server.
#include <gtest/gtest.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "tmux.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using terminal_test::Launch;
using terminal_test::Session;

// Gives the exit status of a command with its output thrown away. A command killed by a signal, or
// one that could not be started, comes back as -1, so a caller that compares with 0 takes both as
// failure.
int shell(const std::string& command) {
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Gathers both streams and drops the exit status, so callers judge the result by its text. If the
// pipe cannot be opened the result is an empty string.
std::string output_of(const std::string& command) {
    std::string out;
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    char buffer[4096];
    for (std::size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    if (pipe) pclose(pipe);
    return out;
}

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

// A lab on this machine, set up by the lab's own script, taken down at the end.
class Lab {
public:
    // The order of the steps matters: the script is given the path of the program already copied,
    // useradd needs the lab's group to exist, and the server's configuration includes the file the
    // script is told to write. The process id in the names keeps two test processes running at
    // once apart.
    Lab() : id_(std::to_string(getpid())), account_("cstl" + id_), group_("cstg" + id_), candidate_("cstc" + id_) {
        char pattern[] = "/tmp/cstest-lab-XXXXXX";
        root_ = mkdtemp(pattern);
        // mkdtemp makes the folder with mode 0700; the candidate and the service account must be
        // able to pass through it to what lies below.
        chmod(root_.c_str(), 0755);
        install_program();
        set_up();
        add_candidate();
        start_server();
    }
    // Tests run in one process share its id and so these names, which makes the clean-up a
    // condition for the next lab. The server stops first, so that no login arrives while the
    // accounts are going.
    ~Lab() {
        // Without a started server server_ is -1, and kill with -1 would signal every process root
        // may signal.
        if (server_ > 0) {
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
        }
        // userdel refuses an account that still has processes, so they are killed first. The group
        // goes after both accounts, since groupdel refuses a group that is still some user's
        // primary one.
        shell("pkill -KILL -u " + account_);
        shell("userdel " + candidate_);
        shell("userdel " + account_);
        shell("groupdel " + group_);
        fs::remove("/etc/sudoers.d/cstest-lab-" + id_);
        fs::remove_all(root_);
    }
    // A copy would remove the same accounts and folder a second time.
    Lab(const Lab&) = delete;
    Lab& operator=(const Lab&) = delete;

    const fs::path& root() const { return root_; }
    const std::string& account() const { return account_; }
    const std::string& candidate() const { return candidate_; }
    // The destination comes last, so a caller can append a command to run on the far side. The
    // host key is new for each lab, hence no check and no known-hosts file; BatchMode makes ssh
    // fail where it would otherwise stop to ask a question.
    std::string ssh(const std::string& options) const {
        return "ssh " + options + " -i " + (root_ / "key").string() + " -p " + std::to_string(port_) +
               " -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR -o BatchMode=yes " +
               candidate_ + "@127.0.0.1";
    }
    // The candidate's login, with a terminal, in a terminal of the test's own.
    std::unique_ptr<Session> log_in() const {
        Launch launch;
        launch.folder = root_;
        return std::make_unique<Session>((root_ / "login.sh").string(), launch);
    }
    // What the terminal and the server show, for a failure's message.
    std::string diagnosis(const Session& session) const {
        std::string text = "pane:\n";
        for (const std::string& row : session.rows()) text += row + "\n";
        return text + "errors: " + session.errors() + "\nserver: " + terminal_test::read_file((root_ / "sshd.log").string());
    }
    // Whether a test program still runs as the service account.
    bool test_running() const { return shell("pgrep -u " + account_) == 0; }

private:
    // Lays out bin and share as an installed prefix has them. These are copies, so the owner and
    // mode the lab needs fall on them and not on the build's own program.
    void install_program() {
        fs::create_directories(root_ / "bin");
        fs::create_directories(root_ / "share/cstest");
        fs::copy_file(CSTEST, root_ / "bin/cstest");
        for (const char* name : {"question.txt", "answer.txt", "q45_46.txt"})
            fs::copy_file(fs::path(MATERIAL_DIR) / name, root_ / "share/cstest" / name);
    }

    // The settings go to the script as environment variables, which keeps what it writes under
    // root_. The sudo rule is the exception: it goes to /etc/sudoers.d, so the destructor removes
    // it by name.
    void set_up() {
        const std::string command = "LAB_ACCOUNT=" + account_ + " LAB_GROUP=" + group_ + " LAB_STATE=" +
                                    (root_ / "state").string() + " LAB_PROGRAM=" + (root_ / "bin/cstest").string() +
                                    " LAB_LAUNCHER=" + (root_ / "lib/lab-test").string() +
                                    " LAB_SUDOERS=/etc/sudoers.d/cstest-lab-" + id_ + " LAB_SSHD_CONF=" +
                                    (root_ / "sshd-lab.conf").string() + " bash " + LAB_SCRIPT;
        const std::string out = output_of(command);
        ASSERT_NE(out.find("the lab is set up"), std::string::npos) << out;
    }

    void add_candidate() {
        ASSERT_EQ(shell("useradd -M -d " + (root_ / "home").string() + " -G " + group_ + " -s /bin/sh " + candidate_), 0);
        ASSERT_EQ(shell("usermod -p '*' " + candidate_), 0);  // no password, but not locked: keys only
        fs::create_directories(root_ / "home");
        ASSERT_EQ(shell("chown " + candidate_ + " " + (root_ / "home").string()), 0);
        ASSERT_EQ(shell("ssh-keygen -q -t ed25519 -N '' -f " + (root_ / "key").string()), 0);
        fs::create_directories(root_ / "authorized");
        // sshd puts the login name in place of %u in AuthorizedKeysFile, so the public key is
        // filed under the candidate's name.
        fs::copy_file(root_ / "key.pub", root_ / "authorized" / candidate_);
    }

    void start_server() {
        ASSERT_EQ(shell("ssh-keygen -q -t ed25519 -N '' -f " + (root_ / "host_key").string()), 0);
        // sshd on Debian will not start without this folder; one that already exists is no error.
        fs::create_directories("/run/sshd");
        port_ = free_port();
        // The unnamed stream is closed at the end of this statement, so the file is complete
        // before sshd reads it. StrictModes is off because sshd would otherwise turn down a key
        // file below the world-writable /tmp.
        std::ofstream(root_ / "sshd_config") << "Port " << port_ << "\nListenAddress 127.0.0.1\n"
                                             << "HostKey " << (root_ / "host_key").string() << "\n"
                                             << "PidFile " << (root_ / "sshd.pid").string() << "\n"
                                             << "AuthorizedKeysFile " << (root_ / "authorized/%u").string() << "\n"
                                             << "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                                             << "UsePAM no\nStrictModes no\nPrintMotd no\nPrintLastLog no\n"
                                             << "Include " << (root_ / "sshd-lab.conf").string() << "\n";
        // With -D sshd stays in the foreground, so server_ is the id of the server itself and the
        // destructor can stop it. sshd must be started by its full path because it executes itself
        // again.
        server_ = fork();
        if (server_ == 0) {
            execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-f", (root_ / "sshd_config").c_str(), "-E",
                  (root_ / "sshd.log").c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_TRUE(Session::wait_for([&] { return accepts(port_); }, 10s)) << terminal_test::read_file((root_ / "sshd.log").string());
        // Written after the port is known, since ssh() puts it into the command. exec gives the
        // script's process to the ssh client, so a signal to that process reaches the client and
        // not a shell around it.
        std::ofstream(root_ / "login.sh") << "#!/bin/sh\nexec " << ssh("-tt") << "\n";
        chmod((root_ / "login.sh").c_str(), 0755);
    }

    // id_ must stay first: members are initialised in the order declared, and the three names are
    // built from it.
    std::string id_, account_, group_, candidate_;
    fs::path root_;
    int port_ = 0;
    pid_t server_ = -1;
};

class LabSetUp : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp with lab_ still null, and the test's body is then not run.
        if (geteuid() != 0) GTEST_SKIP() << "the lab's test makes accounts and runs an SSH server: it needs root";
        lab_ = std::make_unique<Lab>();
    }
    // A login past the introduction, at question 1.
    std::unique_ptr<Session> log_in_to_the_test() const {
        auto session = lab_->log_in();
        EXPECT_TRUE(session->wait_for_text("Желаем успеха!")) << lab_->diagnosis(*session);
        session->send_keys({"Enter"});
        return session;
    }
    std::unique_ptr<Lab> lab_;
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

TEST_F(LabSetUp, ALoginLandsInTheTestAndEscLogsOut) {
    const auto session = log_in_to_the_test();
    ASSERT_TRUE(shows_question(*session, 1));
    session->send_keys({"Escape"});
    ASSERT_TRUE(session->wait_for_end()) << "the candidate was given something after the test";
    EXPECT_EQ(session->status(), 0);
    // The client can be gone a moment before the processes on the server's side, so this is
    // polled.
    EXPECT_TRUE(Session::wait_for([&] { return !lab_->test_running(); }));
}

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
    // A second program for the same candidate is refused while the first runs, so the next login
    // has to wait for it to go.
    ASSERT_TRUE(Session::wait_for([&] { return !lab_->test_running(); }, 10s)) << "the test outlived its link";
    // log_in and not log_in_to_the_test, which would wait for an introduction that a resumed
    // attempt does not show.
    const auto again = lab_->log_in();
    ASSERT_TRUE(shows_question(*again, 3)) << "not resumed at question 3";
    const auto rows = again->rows();
    EXPECT_EQ(std::find_if(rows.begin(), rows.end(), [](const std::string& r) { return r.find("Желаем успеха!") != std::string::npos; }),
              rows.end());
}

TEST_F(LabSetUp, TheCandidateReachesNeitherTheKeyNorTheRecord) {
    {
        // One question is passed first, so that there is a record to examine.
        const auto session = log_in_to_the_test();
        session->send_keys({"Enter"});
        ASSERT_TRUE(shows_question(*session, 2));
        session->send_keys({"Escape"});
        ASSERT_TRUE(session->wait_for_end());
    }
    struct stat program {}, state {}, record {};
    ASSERT_EQ(stat((lab_->root() / "bin/cstest").c_str(), &program), 0);
    ASSERT_EQ(stat((lab_->root() / "state").c_str(), &state), 0);
    ASSERT_EQ(stat((lab_->root() / "state/lab.db").c_str(), &record), 0) << "the test kept no record";
    const passwd* service = getpwnam(lab_->account().c_str());
    ASSERT_NE(service, nullptr);
    // The mask drops the file type and keeps the permission and set-id bits. 0750 with root as
    // owner and the service account's group leaves other accounts nothing.
    EXPECT_EQ(program.st_mode & 07777, 0750u);
    EXPECT_EQ(program.st_uid, 0u);
    EXPECT_EQ(program.st_gid, service->pw_gid);
    EXPECT_EQ(state.st_mode & 07777, 0700u);
    EXPECT_EQ(state.st_uid, service->pw_uid);
    EXPECT_EQ(record.st_mode & 07777, 0600u);
    EXPECT_EQ(record.st_uid, service->pw_uid);

    // Root needs no password for runuser. The stat calls above found these paths, so a refusal
    // here does not come from a missing file.
    const std::string as_candidate = "runuser -u " + lab_->candidate() + " -- ";
    EXPECT_NE(shell(as_candidate + "cat " + (lab_->root() / "bin/cstest").string()), 0) << "the program can be read";
    EXPECT_NE(shell(as_candidate + (lab_->root() / "bin/cstest").string() + " --version"), 0) << "the program can be run";
    EXPECT_NE(shell(as_candidate + "cat " + (lab_->root() / "state/lab.db").string()), 0) << "the record can be read";

    // A command asked for over SSH is not run: the test is, and without a terminal it
    // will not start.
    const std::string asked = output_of(lab_->ssh("-T") + " cat /etc/passwd");
    EXPECT_EQ(asked.find("root:"), std::string::npos) << asked;
    EXPECT_NE(asked.find("нужен терминал"), std::string::npos) << asked;
}

}  // namespace
