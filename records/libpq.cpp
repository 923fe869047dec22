/*
 * Fills one process-wide table of libpq function pointers at run time, with dlopen and dlsym.
 * load() does this through tryLoad() under a lock and keeps the outcome, good or bad, for later
 * calls; api() then hands out the table without locking. probe() takes the same steps into a table
 * it throws away.
 */
#define TQ_LIBPQ_NO_CALL_MACROS
#include "records/libpq.h"

#include <dlfcn.h>

#include <mutex>
#include <optional>

namespace tq::pq {

namespace {

// All null until load() succeeds, since tryLoad() copies only a complete table here.
Api g_api{};
std::optional<std::string> g_problem;  // set once tried: empty when loaded

template <typename F>
bool take(void* lib, const char* name, F& out, std::string& error) {
    out = reinterpret_cast<F>(dlsym(lib, name));
    if (!out) error = std::string(name) + " is missing from it";
    return out != nullptr;
}

// Returns an empty string on success, else the reason in words fit for the user.
std::string tryLoad(const char* library, Api& out) {
    // Local: its names must not stand in for anyone else's.
    void* lib = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* why = dlerror();
        return std::string("the PostgreSQL client library (") + library +
               ") cannot be loaded: " + (why ? why : "not found") +
               "; install it (Debian: libpq5) to keep records on a server";
    }
    std::string e;
    Api a{};
    // The chain stops at the first missing name, so `e` holds that one.
    const bool all =
        take(lib, "PQclear", a.clear, e) && take(lib, "PQconndefaults", a.conndefaults, e) &&
        take(lib, "PQconnectPoll", a.connectPoll, e) &&
        take(lib, "PQconnectStartParams", a.connectStartParams, e) &&
        take(lib, "PQconninfoFree", a.conninfoFree, e) &&
        take(lib, "PQconninfoParse", a.conninfoParse, e) &&
        take(lib, "PQconsumeInput", a.consumeInput, e) &&
        take(lib, "PQerrorMessage", a.errorMessage, e) && take(lib, "PQfinish", a.finish, e) &&
        take(lib, "PQflush", a.flush, e) && take(lib, "PQfreemem", a.freemem, e) &&
        take(lib, "PQgetResult", a.getResult, e) && take(lib, "PQgetisnull", a.getisnull, e) &&
        take(lib, "PQgetvalue", a.getvalue, e) && take(lib, "PQisBusy", a.isBusy, e) &&
        take(lib, "PQntuples", a.ntuples, e) && take(lib, "PQpingParams", a.pingParams, e) &&
        take(lib, "PQresetPoll", a.resetPoll, e) && take(lib, "PQresetStart", a.resetStart, e) &&
        take(lib, "PQresultErrorField", a.resultErrorField, e) &&
        take(lib, "PQresultStatus", a.resultStatus, e) &&
        take(lib, "PQsendQueryParams", a.sendQueryParams, e) &&
        take(lib, "PQsetNoticeProcessor", a.setNoticeProcessor, e) &&
        take(lib, "PQsetnonblocking", a.setnonblocking, e) && take(lib, "PQsocket", a.socket, e) &&
        take(lib, "PQstatus", a.status, e);
    // `out` is still untouched here, so no pointer into the closed library is left behind.
    if (!all) {
        dlclose(lib);
        return std::string("the PostgreSQL client library (") + library + ") is not one: " + e;
    }
    out = a;  // the library stays loaded for the life of the process
    return {};
}

}  // namespace

Status load() {
    static std::mutex m;
    std::lock_guard lock(m);
    // A failure is kept too: a library installed later is found only by a new process.
    if (!g_problem) g_problem = tryLoad(kLibrary, g_api);
    if (!g_problem->empty()) return failedWith(*g_problem);
    return {};
}

// Ignores g_problem, so it tries afresh even after load() has failed.
Status probe(const char* library) {
    Api unused{};
    if (std::string problem = tryLoad(library, unused); !problem.empty())
        return failedWith(std::move(problem));
    return {};
}

const Api& api() { return g_api; }

}  // namespace tq::pq
