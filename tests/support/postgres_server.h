// A throwaway PostgreSQL cluster, for the tests and the benchmarks: made by initdb in
// a temporary folder of its own, its server reached through a Unix socket in that
// folder and no TCP port, its superuser trusted on every connection, and the folder
// removed at the end. The server refuses to run as root, so a caller that is root
// runs it as `nobody`.
#pragma once

#include <map>
#include <string>
#include <vector>
#include <sys/types.h>

struct pg_conn;  // libpq's PGconn

namespace testing_support {

// Server settings by their postgresql.conf names: name to value.
using PostgresSettings = std::map<std::string, std::string>;

// Where this build found initdb, postgres and pgbench.
std::string postgres_programs();

class PostgresServer {
public:
    // Makes the cluster with the programs of `programs` and starts its server with
    // `settings`. Throws std::runtime_error saying why it cannot: the programs missing,
    // or initdb or the server failing, with the end of what they logged.
    explicit PostgresServer(const PostgresSettings& settings, const std::string& programs = postgres_programs());
    // Ends the server at once if it runs, and removes the cluster.
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // A libpq connection URI for `database`, as the superuser.
    std::string uri(const std::string& database = "postgres") const;

    // A clean shutdown: ends every session, writes a checkpoint and waits for the
    // server to exit. Nothing if it is not running.
    void stop();
    // Ends every server process at once, with no checkpoint, leaving the cluster as a
    // crash leaves it: the next start() recovers it from the write-ahead log. Nothing
    // if it is not running.
    void kill();
    // Starts the server again after stop() or kill(), and returns once it accepts
    // connections; throws as the constructor does.
    void start();
    bool running() const { return postmaster_ > 0; }

private:
    // The cluster's folder, removed with everything in it when the server goes.
    struct Folder {
        std::string path;
        ~Folder();
    };
    struct Account {
        bool other = false;  // run as the account below, not as the caller
        uid_t uid = 0;
        gid_t gid = 0;
    };
    static Account account_for_server();
    static std::string folder_for(const Account& account);
    // Starts `argv` as the server's account, its output and errors appended to `log`.
    pid_t spawn(const std::vector<std::string>& argv, const std::string& log) const;
    void make_cluster() const;
    void wait_until_ready();
    void shut_down(int signal);
    std::string data() const { return folder_.path + "/data"; }
    std::string server_log() const { return folder_.path + "/server.log"; }

    std::string programs_;
    PostgresSettings settings_;
    Account account_;
    Folder folder_;
    pid_t postmaster_ = -1;
};

// One libpq connection, for a test's or a benchmark's own look into a database.
class PgSession {
public:
    // Throws std::runtime_error with libpq's message when it cannot connect.
    explicit PgSession(const std::string& uri);
    ~PgSession();
    PgSession(const PgSession&) = delete;
    PgSession& operator=(const PgSession&) = delete;

    struct Reply {
        bool ok = false;
        std::string value;  // the first column of the first row, if there is one
        std::string error;  // why it failed
    };
    // Runs `sql`, one statement or several; the reply is that of the last one.
    Reply run(const std::string& sql);
    // The server process that serves this session.
    int backend_pid() const;

private:
    pg_conn* connection_;
};

// Runs `sql` on a session of its own; a connection that fails is a reply saying so.
PgSession::Reply run_on_server(const std::string& uri, const std::string& sql);

}  // namespace testing_support
