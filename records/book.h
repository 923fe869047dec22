#pragma once
// The records a bench writes, wherever they go: its own SQLite file, or a PostgreSQL server
// shared by several benches. A bench that cannot reach its server keeps each record in its own
// file, says so, and sends the kept records on once the server answers again: nothing is lost,
// and since a run is stored once, nothing is stored twice.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "records/sqlite_store.h"
#include "records/store.h"

namespace tq {

class RecordBook {
  public:
    using Notice = std::function<void(const std::string&)>;
    // A book only read (records list, a certificate) opens no store that is not there yet.
    enum class Use { Write, Read };

    // `location`: a file, a postgresql:// URL, or empty for defaultRecordsFile(). `localFile`
    // keeps a server's records while it is out of reach. Fails for a file that cannot be opened
    // (or, to read, is not there), a URL that is wrong or a server that refuses; a server that
    // does not answer is a notice.
    static Expected<std::unique_ptr<RecordBook>> open(const std::string& location,
                                                      const std::filesystem::path& localFile,
                                                      Notice notice, Use use = Use::Write);

    // Stored on the server or in the file; fails when neither took it.
    Status append(const Record& r);
    // From the server when it answers, else from the bench's own file (and a notice says so).
    // Kept records the server refused are said in a notice each.
    Expected<std::vector<Record>> list(const RecordQuery& q);
    // The file or the URL without its password.
    std::string where() const;
    bool shared() const { return m_url.has_value(); }
    // The one run whose ID is `run` or begins with it; fails for none or several.
    Expected<Record> findRun(const std::string& run);

  private:
    RecordBook() = default;
    Status connect();
    // A call on the server, unless it let one run out of time within the last minute: then it
    // fails at once, so a run waits for a frozen server once and a batch tries it again later.
    template <class Call>
    auto ask(Call call) -> decltype(call());
    // Sends what the local file keeps for the server, each record on its own; one the server
    // refuses is set aside with its reason. Fails when the server stopped taking them.
    Status sendKept();
    // The kept records the server refused, a notice each.
    void sayAside();
    void say(const std::string& s) const {
        if (m_notice) m_notice(s);
    }

    std::optional<PgUrl> m_url;  // none for a file
    std::string m_oldTarget;     // how an older tool named this server in the outbox
    std::unique_ptr<RecordStore> m_server;
    std::unique_ptr<SqliteStore> m_local;
    std::string m_localError;
    bool m_wasOut = false;
    std::chrono::steady_clock::time_point m_offUntil;  // no call on the server before this
    std::string m_offReason;                           // why: the call that ran out of time
    std::set<std::string> m_saidAside;                 // the runs set aside that a notice named
    Notice m_notice;
};

}  // namespace tq
