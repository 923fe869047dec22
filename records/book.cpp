/*
 * Keeps records in a local SQLite file, or on a PostgreSQL server with the local file as an outbox
 * for what the server could not take. Without a server URL `m_url` stays empty and everything goes
 * to the file. With one, `append` and `list` first connect if needed and send what was kept, then
 * make their own call, and fall back on the file when the server is unreachable. Calls to the
 * server go through `ask`, which holds them off for a while after a slow failure.
 */
#include "records/book.h"

#include <set>
#include <system_error>

namespace tq {

namespace {

// How long a bench keeps off a server that let a call run out of time.
constexpr auto kRetryAfter = std::chrono::minutes(1);

}  // namespace

// Runs a call to the server unless an earlier one timed out less than `kRetryAfter` ago; then it
// fails at once with that earlier reason. Only an unreachable server that took at least
// `kServerWait` starts the pause, so a quick failure is tried again on the next call. Without
// this, each record would wait out the full time while the server is down.
template <class Call>
auto RecordBook::ask(Call call) -> decltype(call()) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    if (start < m_offUntil) return unreachableWith(m_offReason);
    auto got = call();
    if (!got && got.fault() == Fault::Unreachable && Clock::now() - start >= kServerWait) {
        m_offUntil = Clock::now() + kRetryAfter;
        m_offReason = got.error();
    }
    return got;
}

Expected<std::unique_ptr<RecordBook>> RecordBook::open(const std::string& location,
                                                       const std::filesystem::path& localFile,
                                                       Notice notice, Use use) {
    std::unique_ptr<RecordBook> book(new RecordBook);
    book->m_notice = std::move(notice);
    std::error_code ec;
    if (!isPostgresUrl(location)) {
        const std::filesystem::path file =
            location.empty() ? defaultRecordsFile() : std::filesystem::path(location);
        // A reader is told that the file is missing, where going on could hide a misspelt path
        // behind an empty list.
        if (use == Use::Read && !std::filesystem::exists(file, ec))
            return failedWith("there is no record file " + file.string() +
                              (location.empty() ? ": this bench has recorded nothing yet"
                                                : " (is --records spelt right?)"));
        auto local = openSqliteStore(file);
        if (!local) return local.failure();
        book->m_local = std::move(*local);
        return book;
    }
    auto url = parsePostgresUrl(location);
    if (!url) return url.failure();
    book->m_url = std::move(*url);
    book->m_oldTarget = oldOutboxTarget(location);
    // A local file that is absent or will not open is not fatal yet, as the server alone may do.
    // The reason is kept for the message given if the server then fails too.
    if (use == Use::Write || std::filesystem::exists(localFile, ec)) {
        auto local = openSqliteStore(localFile);
        if (local) book->m_local = std::move(*local);
        else book->m_localError = local.error();
    } else {
        book->m_localError = "there is no " + localFile.string();
    }
    auto server = book->ask([&] { return openPostgresStore(book->m_url->url); });
    if (!server) {
        const bool unreachable = server.fault() == Fault::Unreachable;
        // Only an unreachable server can be stood in for by the local file. Any other fault, such
        // as a refusal, fails the open.
        if (!unreachable || !book->m_local) {
            if (!unreachable) return server.failure();
            return unreachableWith(server.error() +
                                   "; and the bench's own record file: " + book->m_localError);
        }
        // Lets the next append that reaches the server announce that it is back.
        book->m_wasOut = true;
        book->say(server.error() + "; records are kept in " + book->m_local->where() +
                  " until it is back");
        return book;
    }
    book->m_server = std::move(*server);
    if (Status sent = book->sendKept(); !sent) book->say(sent.error());
    return book;
}

std::string RecordBook::where() const { return m_url ? m_url->shown : m_local->where(); }

// Does nothing once a store is open, so success does not prove the server can be reached now; the
// calls that follow must still handle `Unreachable`.
Status RecordBook::connect() {
    if (m_server) return {};
    auto server = ask([&] { return openPostgresStore(m_url->url); });
    if (!server) return server.failure();
    m_server = std::move(*server);
    return {};
}

// Needs `m_server` to be set, so callers connect first. Records go one at a time, so a refusal
// concerns a single run and each one stored is marked as sent before the next. Any failure but a
// refusal stops the loop and leaves the rest waiting.
Status RecordBook::sendKept() {
    if (!m_local) return {};
    auto kept = m_local->waiting({m_url->target, m_oldTarget});
    if (!kept) return kept.failure();
    std::size_t sent = 0;
    auto saySent = [&] {
        if (sent)
            say("sent " + std::to_string(sent) + " record" + (sent == 1 ? "" : "s") + " kept in " +
                m_local->where() + " to " + m_url->shown);
    };
    for (const Record& r : *kept) {
        // A row of the bench's file that does not read whole is not sent half.
        const Status s = r.unreadable ? Status(refusedWith(*r.unreadable))
                                      : ask([&] { return m_server->append({r}); });
        if (!s && s.fault() == Fault::Refused) {
            // Set aside, so the records behind it still go.
            if (Status aside = m_local->setAside(r.run, s.error()); !aside) {
                saySent();
                return aside;
            }
            say("the record database refused run " + r.run + ", kept in " + m_local->where() +
                "; it is set aside there: " + s.error());
            // Remembered so that `sayAside` does not announce the same run again.
            m_saidAside.insert(r.run);
            continue;
        }
        // Sent but still in the outbox after a failure here: the next send finds it stored.
        if (Status done = s ? m_local->sent({r.run}) : s; !done) {
            saySent();
            return done;
        }
        ++sent;
    }
    saySent();
    return {};
}

void RecordBook::sayAside() {
    if (!m_local) return;
    const auto aside = m_local->asideFor(m_url ? m_url->target : "");
    if (!aside) return say(aside.error());
    for (const auto& a : *aside)
        if (m_saidAside.insert(a.run).second)
            say("run " + a.run + " in " + m_local->where() + " is set aside: " + a.target +
                " refused it: " + a.reason);
}

// Success means the record is on the server or waiting in the local file. Older kept records go
// first; if they cannot all be sent, the new one is not tried on the server but joins them in the
// file.
Status RecordBook::append(const Record& r) {
    if (!m_url) return m_local->append({r});
    Status tried = connect();
    if (tried) tried = sendKept();
    if (tried) {
        const Status s = ask([&] { return m_server->append({r}); });
        if (s) {
            if (m_wasOut) say("the record database " + m_url->shown + " is back");
            m_wasOut = false;
            return {};
        }
        if (s.fault() != Fault::Unreachable) {
            // Refused, not lost: the bench keeps it in its own file, a refused record set aside
            // with its reason.
            std::string error = s.error();
            if (m_local) {
                // `setAside` is given only the run, so the record has to be put in the file before
                // it can be marked.
                const bool kept =
                    s.fault() == Fault::Refused
                        ? m_local->keepFor(m_url->target, r) && m_local->setAside(r.run, s.error())
                        : static_cast<bool>(m_local->append({r}));
                if (kept) error += "; the record is kept in " + m_local->where();
            }
            // Still a failure although the record may be kept: the caller has to learn that the
            // server did not accept it.
            return Failure{s.fault(), error};
        }
        tried = s;
    }
    if (!m_local)
        return Failure{
            tried.fault(),
            tried.error() + "; and the bench's own record file cannot be opened: " + m_localError};
    // From here the local file is the only copy, so failing to write it is the caller's error.
    if (Status kept = m_local->keepFor(m_url->target, r); !kept) return kept;
    say(tried.error() + "; run " + r.run + " is kept in " + m_local->where() +
        " and will be sent when the database is back");
    m_wasOut = true;
    return {};
}

Expected<std::vector<Record>> RecordBook::list(const RecordQuery& q) {
    sayAside();
    if (!m_url) return m_local->list(q);
    Failure why;
    if (Status up = connect(); up) {
        // What the bench kept goes first, so the answer holds it.
        if (Status sent = sendKept(); !sent) say(sent.error());
        auto found = ask([&] { return m_server->list(q); });
        // An answer or a fault other than `Unreachable` is final. Only a lost server leads on to
        // the local records, which may be just part of the whole.
        if (found || found.fault() != Fault::Unreachable) return found;
        why = found.failure();
    } else {
        why = up.failure();
    }
    if (!m_local) return unreachableWith(why.error);
    say(why.error + "; showing only the records in " + m_local->where());
    return m_local->list(q);
}

// Goes through `list`, so it too may answer from the local file alone while the server is out.
// Exactly one match is accepted: with two runs that begin with the given text it fails and asks
// for more of it, rather than pick one.
Expected<Record> RecordBook::findRun(const std::string& run) {
    RecordQuery q;
    q.run = run;
    auto found = list(q);
    if (!found) return found.failure();
    if (found->empty()) return failedWith("no run " + run + " in " + where());
    if (found->size() > 1)
        return failedWith(std::to_string(found->size()) + " runs begin with " + run +
                          "; give more of it");
    return std::move(found->front());
}

}  // namespace tq
