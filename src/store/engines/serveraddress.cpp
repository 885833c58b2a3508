/*
 * Turns a PostgreSQL URL into its parts and writes the parts back as a URL. Parsing has three
 * outcomes: nothing when the text is no such URL, an address with `refusal` filled when it is one
 * but cannot be accepted, and an address with `refusal` untouched when it is good. The caller must
 * therefore pass an empty `refusal` and look at it before using the address.
 */
#include "serveraddress.h"

#include <QUrl>
#include <QUrlQuery>

std::optional<ServerAddress> ServerAddress::parse(const QString& text, QString* refusal) {
    if (!text.startsWith(QLatin1String("postgresql://")) &&
        !text.startsWith(QLatin1String("postgres://")))
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    ServerAddress a;
    if (!url.isValid()) {
        *refusal = QStringLiteral("l'indirizzo non è scritto correttamente");
        return a;
    }
    // Checked before any part is copied, so the address returned with this refusal carries nothing
    // of the URL.
    if (!url.password().isEmpty()) {
        *refusal = QStringLiteral(
            "la password non va scritta nell'indirizzo, dove altri programmi la leggono: va "
            "scritta nel file ~/.pgpass (leggibile solo dal suo utente)");
        return a;
    }
    a.user = url.userName();
    a.host = url.host();
    a.port = url.port(5432);
    // Drops the leading slash: "/studio" gives "studio", and a URL without a path gives an empty
    // name, refused below.
    a.database = url.path().mid(1);
    const QUrlQuery options(url);
    if (options.hasQueryItem(QStringLiteral("host")))
        a.host = options.queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded);
    if (options.hasQueryItem(QStringLiteral("sslmode")))
        a.sslmode = options.queryItemValue(QStringLiteral("sslmode"));
    if (a.database.isEmpty() || a.database.contains(QLatin1Char('/')))
        *refusal = QStringLiteral("manca il nome del database");
    // verify-ca and verify-full check the server's certificate against the
    // authorities libpq finds in its usual places (~/.postgresql/root.crt,
    // or the file that PGSSLROOTCERT names).
    else if (!QStringList{QStringLiteral("prefer"), QStringLiteral("require"),
                          QStringLiteral("verify-ca"), QStringLiteral("verify-full"),
                          QStringLiteral("disable")}
                  .contains(a.sslmode))
        *refusal =
            QStringLiteral("sslmode può essere prefer, require, verify-ca, verify-full o disable");
    return a;
}

QString ServerAddress::text() const {
    QString t = QStringLiteral("postgresql://");
    if (!user.isEmpty())
        t += user + QLatin1Char('@');
    // A host that starts with a slash is a socket directory, which cannot stand before the path;
    // it goes at the end as an option, and the port is left out.
    if (!host.startsWith(QLatin1Char('/')))
        t += host + QLatin1Char(':') + QString::number(port);
    t += QLatin1Char('/') + database;
    if (host.startsWith(QLatin1Char('/')))
        t += QStringLiteral("?host=") + host;
    return t;
}
