#pragma once
// A private PostgreSQL server for a test program: initdb and pg_ctl from Debian's postgresql
// package, in a temporary folder, listening only on a Unix socket there, with password logins.
// PostgreSQL will not run as root, so under root (CI, this machine) the server runs as an
// unprivileged user (postgres, or nobody). Started on first use, stopped with the program.
//
//   PgServer& pg = PgServer::get();
//   if (!pg.running()) GTEST_SKIP() << pg.whyNot();
//   const std::string url = pg.newDatabase();   // postgresql://tq:...@/db3?host=/tmp/...
#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tq::test {

class PgServer {
  public:
    static constexpr const char* kUser = "tq";
    static constexpr const char* kPassword = "pg-s3cret-417";

    // `durable`: with fsync, as a real server runs (the benchmarks); the tests go without. The
    // first call decides.
    static PgServer& get(bool durable = false) {
        static PgServer server(durable);
        return server;
    }
    bool running() const { return m_running; }
    const std::string& whyNot() const { return m_whyNot; }
    const std::filesystem::path& folder() const { return m_dir; }

    std::string url(const std::string& db, const std::string& password = kPassword) const {
        return "postgresql://" + std::string(kUser) + ":" + password + "@/" + db +
               "?host=" + m_dir.string();
    }
    // A database of its own for each test.
    std::string newDatabase() {
        const std::string name = "db" + std::to_string(++m_databases);
        PGconn* c = PQconnectdb(url("postgres").c_str());
        PGresult* r = PQexec(c, ("CREATE DATABASE " + name).c_str());
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        const std::string err = PQerrorMessage(c);
        PQclear(r);
        PQfinish(c);
        if (!ok) throw std::runtime_error("CREATE DATABASE failed: " + err);
        return url(name);
    }
    // One statement on a database, for what the store itself never does; the error or "".
    static std::string exec(const std::string& url, const std::string& sql,
                            std::string* value = nullptr) {
        PGconn* c = PQconnectdb(url.c_str());
        PGresult* r = PQexec(c, sql.c_str());
        const auto st = PQresultStatus(r);
        if (value && st == PGRES_TUPLES_OK && PQntuples(r) > 0) *value = PQgetvalue(r, 0, 0);
        std::string err = st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK
                              ? ""
                              : std::string(PQerrorMessage(c)) + " ";
        PQclear(r);
        PQfinish(c);
        return err;
    }

    // The server goes away (as a lost network would look to a bench) and comes back.
    bool stop() { return pgCtl({"-m", "immediate", "stop"}); }
    bool start(const std::string& options = "") {
        return pgCtl({"-l", (m_dir / "server.log").string(), "-o",
                      "-k " + m_dir.string() + " -c listen_addresses= -c max_connections=40" +
                          (m_durable ? "" : " -c fsync=off") + options,
                      "start"});
    }
    // The server in a recovery it does not leave (a standby with nothing to recover from, hot
    // standby off): it answers, and turns every connection away, as one starting up does. Ended
    // by endRecovery().
    bool startRecovering() {
        const auto signal = m_dir / "data" / "standby.signal";
        if (!stop() || !std::ofstream(signal) || chown(signal.c_str(), m_uid, m_gid) != 0)
            return false;
        return start(" -c hot_standby=off") && PQping(url("postgres").c_str()) == PQPING_REJECT;
    }
    bool endRecovery() {
        stop();
        std::error_code ec;
        std::filesystem::remove(m_dir / "data" / "standby.signal", ec);
        return start();
    }

    // The server stopping slowly (a smart shutdown, which waits for the sessions open): until
    // they close, it turns new connections away, as a server starting or recovering does.
    bool stopSlowly() {
        if (!pgCtl({"-m", "smart", "-W", "stop"})) return false;
        // The postmaster takes the signal in its own time.
        for (int i = 0; i < 200; ++i) {
            if (PQping(url("postgres").c_str()) == PQPING_REJECT) return true;
            usleep(50000);
        }
        return false;
    }
    // The server and every process of it stopped where they are (SIGSTOP), as a hung machine or
    // a half-open link looks to a bench: connections are taken by the system and never answered.
    bool freeze() { return signalAll(SIGSTOP); }
    bool thaw() { return signalAll(SIGCONT); }

    ~PgServer() {
        if (m_running) stop();
        std::error_code ec;
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ec);
    }

  private:
    explicit PgServer(bool durable) : m_durable(durable) {
        m_bin = findBin();
        if (m_bin.empty()) {
            m_whyNot = "no PostgreSQL server (Debian's postgresql package) is installed";
            return;
        }
        if (geteuid() == 0) {
            const passwd* pw = getpwnam("postgres");
            if (!pw) pw = getpwnam("nobody");
            if (!pw) {
                m_whyNot = "running as root, and no unprivileged user to run PostgreSQL as";
                return;
            }
            m_uid = pw->pw_uid;
            m_gid = pw->pw_gid;
        }
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tq417-pg-XXXXXX";
        if (!mkdtemp(tmpl.data())) {
            m_whyNot = "cannot make a temporary folder";
            return;
        }
        m_dir = tmpl;
        std::ofstream(m_dir / "pw") << kPassword << "\n";
        if (geteuid() == 0) {
            for (const auto& p : {m_dir, m_dir / "pw"})
                if (chown(p.c_str(), m_uid, m_gid) != 0) {
                    m_whyNot = "cannot hand " + p.string() + " to the server's user";
                    return;
                }
        }
        if (!runAsServer({(m_bin / "initdb").string(), "-D", (m_dir / "data").string(), "-U", kUser,
                          "--auth=scram-sha-256", "--pwfile=" + (m_dir / "pw").string(), "-E",
                          "UTF8", "--locale=C", "--no-sync"},
                         m_dir / "initdb.log")) {
            m_whyNot = "initdb failed; see " + (m_dir / "initdb.log").string();
            return;
        }
        if (!start()) {
            m_whyNot = "the server did not start; see " + (m_dir / "server.log").string();
            return;
        }
        m_running = true;
    }

    static std::filesystem::path findBin() {
        std::filesystem::path best;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator("/usr/lib/postgresql", ec))
            if (std::filesystem::exists(e.path() / "bin" / "initdb") &&
                (best.empty() || std::stoi(e.path().filename().string()) >
                                     std::stoi(best.parent_path().filename().string())))
                best = e.path() / "bin";
        return best;
    }

    // The postmaster (from its pid file) first, so it starts no other, then its children.
    bool signalAll(int sig) {
        std::ifstream pidFile(m_dir / "data" / "postmaster.pid");
        pid_t master = 0;
        if (!(pidFile >> master) || master <= 0 || kill(master, sig) != 0) return false;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
            std::ifstream stat(e.path() / "stat");
            std::string line;
            if (!std::getline(stat, line)) continue;
            // pid (name) state ppid ...: the name may hold spaces and parentheses.
            const auto close = line.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(line.substr(close + 1));
            std::string state;
            pid_t parent = 0;
            if (rest >> state >> parent && parent == master)
                kill(static_cast<pid_t>(std::stoi(line)), sig);
        }
        return true;
    }

    bool pgCtl(std::vector<std::string> args) {
        std::vector<std::string> argv{
            (m_bin / "pg_ctl").string(), "-D", (m_dir / "data").string(), "-w", "-t", "60"};
        argv.insert(argv.end(), args.begin(), args.end());
        return runAsServer(argv, m_dir / "pg_ctl.log");
    }

    // Runs a server program to its end as the server's user, its output into `log`.
    bool runAsServer(const std::vector<std::string>& argv, const std::filesystem::path& log) {
        const pid_t pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
            }
            const int devnull = open("/dev/null", O_RDONLY);
            if (devnull >= 0) dup2(devnull, 0);
            if (geteuid() == 0 &&
                (setgroups(0, nullptr) != 0 || setgid(m_gid) != 0 || setuid(m_uid) != 0))
                _exit(126);
            std::vector<char*> a;
            for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
            a.push_back(nullptr);
            execv(a[0], a.data());
            _exit(127);
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    std::filesystem::path m_bin, m_dir;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    bool m_durable = false;
    bool m_running = false;
    int m_databases = 0;
    std::string m_whyNot;
};

}  // namespace tq::test
