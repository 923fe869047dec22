#pragma once
// The PostgreSQL client library, loaded when records first go to a server rather than at start-up:
// the windows and most runs never need it, and it brings its TLS and Kerberos chain with it.
// pg_store.cpp includes this instead of <libpq-fe.h>; its PQ* calls go through the loaded table.
#include <libpq-fe.h>

#include <string>

#include "records/status.h"

namespace tq::pq {

// The soname of the libpq a build was made against.
inline constexpr const char* kLibrary = "libpq.so.5";

struct Api {
    decltype(&::PQclear) clear;
    decltype(&::PQconndefaults) conndefaults;
    decltype(&::PQconnectPoll) connectPoll;
    decltype(&::PQconnectStartParams) connectStartParams;
    decltype(&::PQconninfoFree) conninfoFree;
    decltype(&::PQconninfoParse) conninfoParse;
    decltype(&::PQconsumeInput) consumeInput;
    decltype(&::PQerrorMessage) errorMessage;
    decltype(&::PQfinish) finish;
    decltype(&::PQflush) flush;
    decltype(&::PQfreemem) freemem;
    decltype(&::PQgetResult) getResult;
    decltype(&::PQgetisnull) getisnull;
    decltype(&::PQgetvalue) getvalue;
    decltype(&::PQisBusy) isBusy;
    decltype(&::PQntuples) ntuples;
    decltype(&::PQpingParams) pingParams;
    decltype(&::PQresetPoll) resetPoll;
    decltype(&::PQresetStart) resetStart;
    decltype(&::PQresultErrorField) resultErrorField;
    decltype(&::PQresultStatus) resultStatus;
    decltype(&::PQsendQueryParams) sendQueryParams;
    decltype(&::PQsetNoticeProcessor) setNoticeProcessor;
    decltype(&::PQsetnonblocking) setnonblocking;
    decltype(&::PQsocket) socket;
    decltype(&::PQstatus) status;
};

// Loads the library once (later calls give the first answer); fails when it cannot be loaded or
// lacks a function.
Status load();
// What loading `library` would say. The table is not touched.
Status probe(const char* library);
// The loaded table; only after load() said yes.
const Api& api();

}  // namespace tq::pq

#ifndef TQ_LIBPQ_NO_CALL_MACROS
#define PQclear ::tq::pq::api().clear
#define PQconndefaults ::tq::pq::api().conndefaults
#define PQconnectPoll ::tq::pq::api().connectPoll
#define PQconnectStartParams ::tq::pq::api().connectStartParams
#define PQconninfoFree ::tq::pq::api().conninfoFree
#define PQconninfoParse ::tq::pq::api().conninfoParse
#define PQconsumeInput ::tq::pq::api().consumeInput
#define PQerrorMessage ::tq::pq::api().errorMessage
#define PQfinish ::tq::pq::api().finish
#define PQflush ::tq::pq::api().flush
#define PQfreemem ::tq::pq::api().freemem
#define PQgetResult ::tq::pq::api().getResult
#define PQgetisnull ::tq::pq::api().getisnull
#define PQgetvalue ::tq::pq::api().getvalue
#define PQisBusy ::tq::pq::api().isBusy
#define PQntuples ::tq::pq::api().ntuples
#define PQpingParams ::tq::pq::api().pingParams
#define PQresetPoll ::tq::pq::api().resetPoll
#define PQresetStart ::tq::pq::api().resetStart
#define PQresultErrorField ::tq::pq::api().resultErrorField
#define PQresultStatus ::tq::pq::api().resultStatus
#define PQsendQueryParams ::tq::pq::api().sendQueryParams
#define PQsetNoticeProcessor ::tq::pq::api().setNoticeProcessor
#define PQsetnonblocking ::tq::pq::api().setnonblocking
#define PQsocket ::tq::pq::api().socket
#define PQstatus ::tq::pq::api().status
#endif
