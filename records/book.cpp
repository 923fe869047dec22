#include "records/book.h"

#include <set>
#include <system_error>

namespace tq {

std::unique_ptr<RecordBook> RecordBook::open(const std::string& location,
                                             const std::filesystem::path& localFile, Notice notice,
                                             std::string& error, Use use) {
    std::unique_ptr<RecordBook> book(new RecordBook);
    book->m_notice = std::move(notice);
    std::error_code ec;
    if (!IsPostgresUrl(location)) {
        const std::filesystem::path file =
            location.empty() ? DefaultRecordsFile() : std::filesystem::path(location);
        if (use == Use::Read && !std::filesystem::exists(file, ec)) {
            error = "there is no record file " + file.string() +
                    (location.empty() ? ": this bench has recorded nothing yet"
                                      : " (is --records spelt right?)");
            return nullptr;
        }
        book->m_local = OpenSqliteStore(file, error);
        return book->m_local ? std::move(book) : nullptr;
    }
    book->m_url = ParsePostgresUrl(location, error);
    if (!book->m_url) return nullptr;
    book->m_oldTarget = OldOutboxTarget(location);
    if (use == Use::Write || std::filesystem::exists(localFile, ec))
        book->m_local = OpenSqliteStore(localFile, book->m_localError);
    else book->m_localError = "there is no " + localFile.string();
    bool unreachable = false;
    book->m_server = OpenPostgresStore(book->m_url->url, error, &unreachable);
    if (!book->m_server) {
        if (!unreachable || !book->m_local) {
            if (unreachable) error += "; and the bench's own record file: " + book->m_localError;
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

std::string RecordBook::where() const { return m_url ? m_url->shown : m_local->where(); }

bool RecordBook::connect(std::string& error) {
    if (m_server) return true;
    bool unreachable = false;
    m_server = OpenPostgresStore(m_url->url, error, &unreachable);
    return m_server != nullptr;
}

bool RecordBook::sendKept(std::string& error) {
    if (!m_local) return true;
    std::vector<Record> kept;
    if (m_local->waiting({m_url->target, m_oldTarget}, kept, error) != StoreStatus::Ok)
        return false;
    std::size_t sent = 0;
    auto saySent = [&] {
        if (sent)
            say("sent " + std::to_string(sent) + " record" + (sent == 1 ? "" : "s") + " kept in " +
                m_local->where() + " to " + m_url->shown);
    };
    for (const Record& r : kept) {
        std::string why;
        // A row of the bench's file that does not read whole is not sent half.
        const StoreStatus s =
            r.unreadable ? (why = *r.unreadable, StoreStatus::Refused) : m_server->append({r}, why);
        if (s == StoreStatus::Refused) {
            // Set aside, so the records behind it still go.
            if (m_local->setAside(r.run, why, error) != StoreStatus::Ok) return (saySent(), false);
            say("the record database refused run " + r.run + ", kept in " + m_local->where() +
                "; it is set aside there: " + why);
            m_saidAside.insert(r.run);
            continue;
        }
        if (s != StoreStatus::Ok) {
            error = why;
            return (saySent(), false);
        }
        // Sent but still in the outbox after a failure here: the next send finds it stored.
        if (m_local->sent({r.run}, error) != StoreStatus::Ok) return (saySent(), false);
        ++sent;
    }
    saySent();
    return true;
}

void RecordBook::sayAside() {
    if (!m_local) return;
    std::vector<SqliteStore::Aside> aside;
    std::string error;
    if (m_local->setAside(m_url ? m_url->target : "", aside, error) != StoreStatus::Ok)
        return say(error);
    for (const auto& a : aside)
        if (m_saidAside.insert(a.run).second)
            say("run " + a.run + " in " + m_local->where() + " is set aside: " + a.target +
                " refused it: " + a.reason);
}

bool RecordBook::append(const Record& r, std::string& error) {
    if (!m_url) return m_local->append({r}, error) == StoreStatus::Ok;
    std::string why;
    if (connect(why) && sendKept(why)) {
        const StoreStatus s = m_server->append({r}, why);
        if (s == StoreStatus::Ok) {
            if (m_wasOut) say("the record database " + m_url->shown + " is back");
            m_wasOut = false;
            return true;
        }
        if (s == StoreStatus::Failed || s == StoreStatus::Refused) {
            // Refused, not lost: the bench keeps it in its own file, a refused record set aside
            // with its reason.
            error = why;
            if (m_local) {
                std::string localError;
                const bool kept =
                    s == StoreStatus::Refused
                        ? m_local->keepFor(m_url->target, r, localError) == StoreStatus::Ok &&
                              m_local->setAside(r.run, why, localError) == StoreStatus::Ok
                        : m_local->append({r}, localError) == StoreStatus::Ok;
                if (kept) error += "; the record is kept in " + m_local->where();
            }
            return false;
        }
    }
    if (!m_local) {
        error = why + "; and the bench's own record file cannot be opened: " + m_localError;
        return false;
    }
    if (m_local->keepFor(m_url->target, r, error) != StoreStatus::Ok) return false;
    say(why + "; run " + r.run + " is kept in " + m_local->where() +
        " and will be sent when the database is back");
    m_wasOut = true;
    return true;
}

StoreStatus RecordBook::list(const RecordQuery& q, std::vector<Record>& out, std::string& error) {
    sayAside();
    if (!m_url) return m_local->list(q, out, error);
    std::string why;
    if (connect(why)) {
        // What the bench kept goes first, so the answer holds it.
        if (!sendKept(why)) say(why);
        const StoreStatus s = m_server->list(q, out, why);
        if (s == StoreStatus::Ok) return s;
        if (s != StoreStatus::Unreachable) {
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
