#include "serverpassword.h"

#include <optional>

#include "database.h"
#include "dialect_postgres.h"
#include "platform.h"

namespace ServerPassword {

bool ask(const QString& address, bool refusedBefore) {
    QString refusal;
    const std::optional<ServerAddress> server = ServerAddress::parse(address, &refusal);
    if (!server)
        return false;
    const QString prompt =
        (refusedBefore ? QStringLiteral("La password non è stata accettata.\n\n") : QString()) +
        QStringLiteral("Password dell'utente \"%1\" per l'archivio condiviso \"%2\":")
            .arg(server->user, server->text());
    const std::optional<QString> typed = platform().AskPassword(nullptr, prompt);
    if (!typed || typed->isEmpty()) {
        Dialect::Postgres::forgetPassword(*server);
        return false;
    }
    Dialect::Postgres::rememberPassword(*server, *typed);
    return true;
}

bool ensure(const QString& address) {
    for (int asked = 0; Database::serverWantsPassword(address); ++asked)
        if (!ask(address, asked > 0))
            return false;
    return true;
}

}  // namespace ServerPassword
