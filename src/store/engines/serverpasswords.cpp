/*
 * Keeps typed passwords in one hash for the whole process, without any locking.
 */
#include "serverpasswords.h"

#include <QHash>

namespace ServerPasswords {

namespace {
QHash<QString, QString>& typedPasswords() {
    static QHash<QString, QString> passwords;
    return passwords;
}
// User anna on host srv, port 5432, gives "anna@srv:5432"; the database is left out, so its
// archives share one password.
QString passwordKey(const ServerAddress& a) {
    return QStringLiteral("%1@%2:%3").arg(a.user, a.host).arg(a.port);
}
}  // namespace

void remember(const ServerAddress& address, const QString& password) {
    typedPasswords().insert(passwordKey(address), password);
}

void forget(const ServerAddress& address) {
    typedPasswords().remove(passwordKey(address));
}

QString passwordFor(const ServerAddress& address) {
    return typedPasswords().value(passwordKey(address));
}

}  // namespace ServerPasswords
