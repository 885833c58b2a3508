/*
 * Probes a shared archive's server and, while the probe wants a password, prompts for one and
 * probes again. The typed text reaches the next probe through ServerPasswords, not an argument, so
 * it must be remembered before the loop goes round.
 */
#include "serverpassword.h"

#include <optional>

#include "database.h"
#include "platform.h"
#include "serverarchive.h"
#include "serverpasswords.h"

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
    // An empty entry counts as a cancel, which ends the loop in probeAsking.
    if (!typed || typed->isEmpty()) {
        ServerPasswords::forget(*server);
        return false;
    }
    ServerPasswords::remember(*server, *typed);
    return true;
}

namespace {
bool probeAsking(const QString& address, QString* said, bool* cancelled) {
    for (int asked = 0;; ++asked) {
        bool wantsPassword = false;
        const bool found = ServerArchive::probe(address, said, &wantsPassword);
        if (!wantsPassword)
            return found;
        // With asked = 0 the prompt mentions no refusal; from 1 on, a typed password has already
        // failed.
        if (!ask(address, asked > 0)) {
            *cancelled = true;
            return false;
        }
    }
}
}  // namespace

bool probe(const QString& address, QString* said) {
    bool cancelled = false;
    return probeAsking(address, said, &cancelled);
}

bool ensure(const QString& address) {
    QString said;
    bool cancelled = false;
    // The probe's result and message are dropped: a failure that wants no password still yields
    // true.
    probeAsking(address, &said, &cancelled);
    return !cancelled;
}

}  // namespace ServerPassword
