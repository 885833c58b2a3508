#pragma once

#include <QByteArray>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>

struct pg_conn;

// Connections of libpq's own beside the driver's, to the same server with
// the same account, password and options, and what a refused connection
// means, read from the server's SQLSTATE and libpq's state, never from the
// words of the server (which speak the server's language).
namespace ServerConnect {

// The code given to a refusal for a password the server wants and was not
// given, or did not accept (the SQLSTATE of a wrong password).
inline const QString kPasswordRefused = QStringLiteral("28P01");
// The code given to a refusal of the encrypted connection that the address
// requires (no SQLSTATE: the server never got to speak).
inline const QString kEncryptionRefused = QStringLiteral("dentarc-ssl");

// Connects as `db` does (it need not be open), with `overrides` of its
// options; waits at most `waitMs`. The connection is always returned, to be
// read and finished by the caller (nullptr only when out of memory).
pg_conn* connectLike(const QSqlDatabase& db, const QHash<QByteArray, QByteArray>& overrides = {},
                     int waitMs = 10000);

// Why `db` cannot be opened, with the driver's words of its last error and,
// as native code, the server's SQLSTATE, kPasswordRefused or
// kEncryptionRefused; empty when the server could not be reached. Tries the
// connection again to learn it, for a few seconds only (a server that
// refused answers at once; one that did not answer was waited for
// already); an invalid error when it now succeeds.
QSqlError refusalOf(const QSqlDatabase& db);

// The SQLSTATE in an error message of libpq written at its verbose level
// ("FATAL:  3D000: ..."); empty when there is none.
QString sqlStateIn(const QByteArray& message);

}  // namespace ServerConnect
