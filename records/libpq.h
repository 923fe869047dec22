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
    decltype(&::PQconnectdbParams) connectdbParams;
    decltype(&::PQconninfoFree) conninfoFree;
    decltype(&::PQconninfoParse) conninfoParse;
    decltype(&::PQerrorMessage) errorMessage;
    decltype(&::PQexec) exec;
    decltype(&::PQexecParams) execParams;
    decltype(&::PQfinish) finish;
    decltype(&::PQfreemem) freemem;
    decltype(&::PQgetisnull) getisnull;
    decltype(&::PQgetvalue) getvalue;
    decltype(&::PQntuples) ntuples;
    decltype(&::PQpingParams) pingParams;
    decltype(&::PQreset) reset;
    decltype(&::PQresultErrorField) resultErrorField;
    decltype(&::PQresultStatus) resultStatus;
    decltype(&::PQsetNoticeProcessor) setNoticeProcessor;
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
#define PQconnectdbParams ::tq::pq::api().connectdbParams
#define PQconninfoFree ::tq::pq::api().conninfoFree
#define PQconninfoParse ::tq::pq::api().conninfoParse
#define PQerrorMessage ::tq::pq::api().errorMessage
#define PQexec ::tq::pq::api().exec
#define PQexecParams ::tq::pq::api().execParams
#define PQfinish ::tq::pq::api().finish
#define PQfreemem ::tq::pq::api().freemem
#define PQgetisnull ::tq::pq::api().getisnull
#define PQgetvalue ::tq::pq::api().getvalue
#define PQntuples ::tq::pq::api().ntuples
#define PQpingParams ::tq::pq::api().pingParams
#define PQreset ::tq::pq::api().reset
#define PQresultErrorField ::tq::pq::api().resultErrorField
#define PQresultStatus ::tq::pq::api().resultStatus
#define PQsetNoticeProcessor ::tq::pq::api().setNoticeProcessor
#define PQstatus ::tq::pq::api().status
#endif
