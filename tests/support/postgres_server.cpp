#include "postgres_server.h"

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace testing_support {
namespace fs = std::filesystem;

namespace {

constexpr const char* kSuperuser = "cstest";
// The server listens on no TCP port: the number only names its socket file.
constexpr const char* kPort = "5432";
// Crash recovery, the sanitizers and a busy machine can each make a start slow.
constexpr auto kStartLimit = std::chrono::seconds(60);
constexpr auto kPingInterval = std::chrono::milliseconds(20);
constexpr std::size_t kLogLinesShown = 20;

// The last lines of a log, indented, for saying why something failed.
std::string tail_of(const std::string& log) {
    std::ifstream in(log);
    std::deque<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
        if (lines.size() > kLogLinesShown) lines.pop_front();
    }
    std::string out;
    for (const std::string& line : lines) out += "\n  " + line;
    return out;
}

// For a forked child that cannot go on: says why in its log, and ends.
[[noreturn]] void give_up(const char* what) {
    const std::string line = std::string(what) + ": " + std::strerror(errno) + "\n";
    (void)!write(STDERR_FILENO, line.data(), line.size());
    _exit(126);
}

int wait_for(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// A URI's query value holding `text` as it is, whatever the folder's name holds.
std::string percent_encoded(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)) || std::strchr("/-._~", c) != nullptr) {
            out += c;
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned char>(c));
            out += escape;
        }
    }
    return out;
}

}  // namespace

std::string postgres_programs() { return POSTGRES_PROGRAMS; }

PostgresServer::Folder::~Folder() {
    std::error_code ignored;  // a destructor cannot fail, and a leftover folder harms no test
    fs::remove_all(path, ignored);
}

PostgresServer::Account PostgresServer::account_for_server() {
    if (geteuid() != 0) return {};
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) throw std::runtime_error("no account \"nobody\" to run the PostgreSQL server as, which refuses root");
    return {true, nobody->pw_uid, nobody->pw_gid};
}

std::string PostgresServer::folder_for(const Account& account) {
    std::string pattern = (fs::temp_directory_path() / "cstest-postgres-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a folder for a PostgreSQL cluster: " + std::string(std::strerror(errno)));
    if (account.other && chown(pattern.c_str(), account.uid, account.gid) != 0)
        throw std::runtime_error("cannot give " + pattern + " to the server's account: " + std::strerror(errno));
    return pattern;
}

// The child is sent SIGQUIT, an immediate shutdown for the server, when the caller's
// thread ends, so that no server outlives a test binary that crashed.
pid_t PostgresServer::spawn(const std::vector<std::string>& argv, const std::string& log) const {
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(errno));
    if (child > 0) return child;
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (out < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(out, STDERR_FILENO) < 0) _exit(126);
    if (account_.other && (setgroups(0, nullptr) != 0 || setgid(account_.gid) != 0 || setuid(account_.uid) != 0))
        give_up("cannot change user");
    // Set after the change of user, which would clear it.
    if (prctl(PR_SET_PDEATHSIG, SIGQUIT) != 0) give_up("cannot tie to the caller");
    if (getppid() != parent) _exit(126);  // the caller ended before the tie was made
    setenv("LC_ALL", "C", 1);  // messages in English, whatever the caller's locale
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    give_up(argv[0].c_str());
}

PostgresServer::PostgresServer(const PostgresSettings& settings, const std::string& programs)
    : programs_(programs), settings_(settings), account_(account_for_server()),
      folder_{folder_for(account_)} {
    for (const char* program : {"initdb", "postgres"})
        if (access((programs_ + "/" + program).c_str(), X_OK) != 0)
            throw std::runtime_error("no PostgreSQL program " + programs_ + "/" + program +
                                     " (Debian's package postgresql installs it)");
    make_cluster();
    start();
}

PostgresServer::~PostgresServer() { kill(); }

void PostgresServer::make_cluster() const {
    const std::string log = folder_.path + "/initdb.log";
    // No sync: a cluster thrown away at the end need not outlast a crash of the machine.
    const pid_t initdb = spawn({programs_ + "/initdb", "--pgdata=" + data(), "--username=" + std::string(kSuperuser),
                                "--auth=trust", "--encoding=UTF8", "--locale=C", "--no-sync", "--no-instructions"},
                               log);
    if (wait_for(initdb) != 0) throw std::runtime_error("initdb could not make a PostgreSQL cluster:" + tail_of(log));
}

void PostgresServer::start() {
    if (running()) throw std::logic_error("the PostgreSQL server is already running");
    std::vector<std::string> argv = {programs_ + "/postgres", "-D", data(), "-c", "listen_addresses=",
                                     "-c", "unix_socket_directories=" + folder_.path, "-c", std::string("port=") + kPort};
    for (const auto& [name, value] : settings_) {
        argv.push_back("-c");
        argv.push_back(name + "=" + value);
    }
    postmaster_ = spawn(argv, server_log());
    wait_until_ready();
}

void PostgresServer::wait_until_ready() {
    const auto limit = std::chrono::steady_clock::now() + kStartLimit;
    while (PQping(uri().c_str()) != PQPING_OK) {
        int status = 0;
        if (waitpid(postmaster_, &status, WNOHANG) == postmaster_) {
            postmaster_ = -1;
            throw std::runtime_error("the PostgreSQL server did not start:" + tail_of(server_log()));
        }
        if (std::chrono::steady_clock::now() > limit) {
            kill();
            throw std::runtime_error("the PostgreSQL server did not accept connections in time:" + tail_of(server_log()));
        }
        std::this_thread::sleep_for(kPingInterval);
    }
}

// SIGINT asks the server for a fast shutdown, SIGQUIT for an immediate one; either
// way it exits only once every process of its own has ended.
void PostgresServer::stop() { shut_down(SIGINT); }
void PostgresServer::kill() { shut_down(SIGQUIT); }

void PostgresServer::shut_down(int signal) {
    if (!running()) return;
    ::kill(postmaster_, signal);
    wait_for(postmaster_);
    postmaster_ = -1;
}

std::string PostgresServer::uri(const std::string& database) const {
    return "postgresql:///" + database + "?host=" + percent_encoded(folder_.path) + "&port=" + kPort + "&user=" + kSuperuser;
}

PgSession::PgSession(const std::string& uri) : connection_(PQconnectdb(uri.c_str())) {
    if (PQstatus(connection_) == CONNECTION_OK) {
        // The server's notices (a shutdown's warning, say) are no part of a test's output.
        PQsetNoticeProcessor(connection_, [](void*, const char*) {}, nullptr);
        return;
    }
    const std::string why = PQerrorMessage(connection_);
    PQfinish(connection_);
    throw std::runtime_error("cannot connect to " + uri + ": " + why);
}

PgSession::~PgSession() { PQfinish(connection_); }

PgSession::Reply PgSession::run(const std::string& sql) {
    PGresult* result = PQexec(connection_, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    Reply reply;
    reply.ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!reply.ok) reply.error = PQerrorMessage(connection_);
    else if (PQntuples(result) > 0 && PQnfields(result) > 0) reply.value = PQgetvalue(result, 0, 0);
    PQclear(result);
    return reply;
}

int PgSession::backend_pid() const { return PQbackendPID(connection_); }

PgSession::Reply run_on_server(const std::string& uri, const std::string& sql) {
    try {
        return PgSession(uri).run(sql);
    } catch (const std::runtime_error& failed) {
        return {false, "", failed.what()};
    }
}

}  // namespace testing_support
