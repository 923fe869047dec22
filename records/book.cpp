#include "records/book.h"

namespace tq {

std::unique_ptr<RecordBook> RecordBook::open(const std::string& location,
                                             const std::filesystem::path& localFile, Notice notice,
                                             std::string& error) {
    std::unique_ptr<RecordBook> book(new RecordBook);
    book->m_notice = std::move(notice);
    if (!IsPostgresUrl(location)) {
        book->m_local = OpenSqliteStore(
            location.empty() ? DefaultRecordsFile() : std::filesystem::path(location), error);
        return book->m_local ? std::move(book) : nullptr;
    }
    book->m_url = location;
    book->m_target = RedactUrl(location);
    book->m_local = OpenSqliteStore(localFile, book->m_localError);
    bool unreachable = false;
    book->m_server = OpenPostgresStore(location, error, &unreachable);
    if (!book->m_server) {
        if (!unreachable || !book->m_local) {
            if (!book->m_local) error += "; and the bench's own record file: " + book->m_localError;
            return nullptr;
        }
        book->m_wasOut = true;
        book->say(error + "; records are kept in " + book->m_local->where() + " until it is back");
        error.clear();
        return book;
    }
    std::string sendError;
    if (!book->sendKept(sendError)) book->say(sendError);
    return book;
}

std::string RecordBook::where() const { return m_url.empty() ? m_local->where() : m_target; }

bool RecordBook::connect(std::string& error) {
    if (m_server) return true;
    bool unreachable = false;
    m_server = OpenPostgresStore(m_url, error, &unreachable);
    return m_server != nullptr;
}

bool RecordBook::sendKept(std::string& error) {
    if (!m_local) return true;
    std::vector<Record> kept;
    if (m_local->waiting(m_target, kept, error) != StoreStatus::Ok) return false;
    if (kept.empty()) return true;
    if (m_server->append(kept, error) != StoreStatus::Ok) return false;
    std::vector<std::string> runs;
    for (const auto& r : kept) runs.push_back(r.run);
    // Sent but still in the outbox after a failure here: the next send finds them stored.
    if (m_local->sent(runs, error) != StoreStatus::Ok) return false;
    say("sent " + std::to_string(kept.size()) + " record" + (kept.size() == 1 ? "" : "s") +
        " kept in " + m_local->where() + " to " + m_target);
    return true;
}

bool RecordBook::append(const Record& r, std::string& error) {
    if (m_url.empty()) return m_local->append({r}, error) == StoreStatus::Ok;
    std::string why;
    if (connect(why) && sendKept(why)) {
        const StoreStatus s = m_server->append({r}, why);
        if (s == StoreStatus::Ok) {
            if (m_wasOut) say("the record database " + m_target + " is back");
            m_wasOut = false;
            return true;
        }
        if (s == StoreStatus::Failed) {
            // Refused, not lost: the bench keeps it in its own file.
            error = why;
            if (m_local) {
                std::string localError;
                if (m_local->append({r}, localError) == StoreStatus::Ok)
                    error += "; the record is kept in " + m_local->where();
            }
            return false;
        }
    }
    if (!m_local) {
        error = why + "; and the bench's own record file cannot be opened: " + m_localError;
        return false;
    }
    if (m_local->keepFor(m_target, r, error) != StoreStatus::Ok) return false;
    say(why + "; run " + r.run + " is kept in " + m_local->where() +
        " and will be sent when the database is back");
    m_wasOut = true;
    return true;
}

StoreStatus RecordBook::list(const RecordQuery& q, std::vector<Record>& out, std::string& error) {
    if (m_url.empty()) return m_local->list(q, out, error);
    std::string why;
    if (connect(why)) {
        // What the bench kept goes first, so the answer holds it.
        if (!sendKept(why)) say(why);
        const StoreStatus s = m_server->list(q, out, why);
        if (s == StoreStatus::Ok) return s;
        if (s == StoreStatus::Failed) {
            error = why;
            return s;
        }
    }
    if (!m_local) {
        error = why;
        return StoreStatus::Unreachable;
    }
    say(why + "; showing only the records in " + m_local->where());
    return m_local->list(q, out, error);
}

bool RecordBook::findRun(const std::string& run, Record& out, std::string& error) {
    RecordQuery q;
    q.run = run;
    std::vector<Record> found;
    if (list(q, found, error) != StoreStatus::Ok) return false;
    if (found.empty()) {
        error = "no run " + run + " in " + where();
        return false;
    }
    if (found.size() > 1) {
        error = std::to_string(found.size()) + " runs begin with " + run + "; give more of it";
        return false;
    }
    out = std::move(found[0]);
    return true;
}

}  // namespace tq
