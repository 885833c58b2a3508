#include "archivetexts.h"

#include <QDir>

#include "dialect.h"
#include "dialect_postgres.h"
#include "serverconnect.h"

namespace ArchiveTexts {

namespace {

QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

QString fileUntouched() {
    return QStringLiteral(" Il file non è stato modificato.");
}

QString databaseUntouched() {
    return QStringLiteral(" Il database non è stato modificato.");
}

QString newerText(const QString& what, int version, int known) {
    return QStringLiteral(
               "%1 è stato scritto da una versione più recente di Dentarc (archivio di "
               "versione %2; questo programma conosce fino alla versione %3). "
               "Installare la versione più recente del programma.")
        .arg(what)
        .arg(version)
        .arg(known);
}

}  // namespace

QString patients(qint64 count) {
    return count == 1 ? QStringLiteral("1 paziente") : QStringLiteral("%1 pazienti").arg(count);
}

int errorNumber(const QSqlError& error) {
    using F = Dialect::Failure;
    switch (Dialect::failureOf(error)) {
        case F::Busy:
            return 3218;
        case F::Full:
            return 3026;
        case F::ReadOnly:
        case F::CannotOpen:
            return 3051;
        case F::Io:
            return 3043;
        case F::Corrupt:
            return 3049;
        case F::Constraint:
            return 3022;
        case F::Denied:
            return 3112;
        case F::Other:
            break;
    }
    return 3146;
}

namespace {
const QString kHistoryMissing = QStringLiteral("dentarc-storia-mancante");
}

QSqlError historyMissing() {
    return QSqlError(
        QString(),
        QStringLiteral(
            "Manca la storia delle modifiche dell'archivio (la tabella Storia): è stata tolta "
            "fuori da Dentarc. Nulla è stato salvato e i dati scritti restano nella finestra. "
            "Chi amministra l'archivio ripristini l'ultima copia buona (menu Archivio, "
            "\"Ripristina copia\") e poi si salvino di nuovo i dati."),
        QSqlError::StatementError, kHistoryMissing);
}

QString describe(const QSqlError& error) {
    if (error.nativeErrorCode() == kHistoryMissing)
        return error.databaseText();
    using F = Dialect::Failure;
    switch (Dialect::failureOf(error)) {
        case F::Busy:
            return QStringLiteral(
                "L'archivio è bloccato da un altro utente o programma; "
                "riprovare più tardi.");
        case F::Full:
            return QStringLiteral("Il disco è pieno: impossibile salvare i dati.");
        case F::ReadOnly:
            return QStringLiteral("L'archivio è in sola lettura: impossibile salvare i dati.");
        case F::CannotOpen:
            return QStringLiteral("Impossibile aprire il file dell'archivio.");
        case F::Io:
            return QStringLiteral("Errore di lettura o scrittura sul disco.");
        case F::Corrupt:
            return QStringLiteral(
                "Il file dell'archivio è danneggiato o non è un archivio valido.");
        case F::Constraint:
            return QStringLiteral("Il valore immesso viola un vincolo dell'archivio.");
        case F::Denied:
            return QStringLiteral(
                "L'utente del server non ha il permesso di farlo sull'archivio condiviso: "
                "chi amministra il server gli dia i permessi descritti nella finestra "
                "\"Archivio condiviso\".");
        case F::Other:
            break;
    }
    const QString native = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    return QStringLiteral("Errore dell'archivio: %1").arg(native);
}

QString readOnly(const QString& path, const QString& reason) {
    return QStringLiteral(
               "L'archivio dei pazienti \"%1\" è in sola lettura%2: Dentarc non potrebbe "
               "salvarvi i dati. Renderlo scrivibile (o copiarlo in una cartella "
               "scrivibile) e avviare di nuovo il programma.")
               .arg(shown(path),
                    reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reason)) +
           fileUntouched();
}

QString folderInPlace(const QString& path) {
    return QStringLiteral(
               "Al posto dell'archivio dei pazienti \"%1\" c'è una cartella: non può essere "
               "usata come archivio. Nulla è stato modificato.")
        .arg(shown(path));
}

QString unreadable(const QString& path, const QString& reason) {
    return QStringLiteral("Impossibile leggere l'archivio dei pazienti \"%1\": %2.")
               .arg(shown(path), reason) +
           fileUntouched();
}

QString cannotOpen(const QString& path, const QString& reason) {
    return QStringLiteral("Impossibile aprire l'archivio dei pazienti \"%1\": %2.")
               .arg(shown(path), reason) +
           fileUntouched();
}

QString notOurs(const QString& path) {
    return QStringLiteral("Il file \"%1\" non è un archivio dei pazienti di Dentarc.")
               .arg(shown(path)) +
           fileUntouched();
}

QString busy(const QString& path) {
    return QStringLiteral(
               "L'archivio dei pazienti \"%1\" è in uso da un altro programma, che ne "
               "impedisce la lettura. Chiudere l'altro programma e riprovare.")
               .arg(shown(path)) +
           fileUntouched();
}

QString damaged(const QString& path, const QString& detail) {
    return QStringLiteral("L'archivio dei pazienti \"%1\" è danneggiato (%2).")
               .arg(shown(path), detail) +
           fileUntouched() +
           QStringLiteral(" Ripristinare una copia di sicurezza o rivolgersi all'assistenza.");
}

QString newer(const QString& path, int version, int known) {
    return newerText(QStringLiteral("L'archivio dei pazienti \"%1\"").arg(shown(path)), version,
                     known) +
           fileUntouched();
}

QString cannotMakeFolder(const QString& folder) {
    return QStringLiteral("Impossibile creare la cartella \"%1\" per l'archivio dei pazienti.")
        .arg(shown(folder));
}

QString cannotCreate(const QString& path, const QString& reason) {
    QString text = QStringLiteral("Impossibile creare l'archivio dei pazienti \"%1\": %2")
                       .arg(shown(path), reason);
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text;
}

QString upgradeNeedsCopy(const QString& path, const QString& copyMessage) {
    return QStringLiteral(
               "Impossibile aggiornare l'archivio dei pazienti \"%1\" alla nuova versione del "
               "programma: prima serve una copia di sicurezza. %2")
               .arg(shown(path), copyMessage) +
           fileUntouched();
}

QString upgradeFailed(const QString& path, const QString& reason) {
    return QStringLiteral(
               "Impossibile aggiornare l'archivio dei pazienti \"%1\" alla nuova versione del "
               "programma: %2.")
               .arg(shown(path), reason) +
           fileUntouched();
}

QString unusableAddress(const QString& refusal) {
    return QStringLiteral("L'indirizzo dell'archivio condiviso non può essere usato: %1.")
        .arg(refusal);
}

QString cannotConnect(const QString& address, const QString& refusal) {
    return QStringLiteral("Impossibile collegarsi all'archivio condiviso \"%1\": %2.")
        .arg(address, refusal);
}

QString serverUnreadable(const QString& address, const QString& reason) {
    return QStringLiteral("Impossibile leggere l'archivio condiviso \"%1\": %2.")
        .arg(address, reason);
}

QString serverCannotCreate(const QString& address, const QString& reason) {
    return QStringLiteral("Impossibile creare l'archivio condiviso \"%1\": %2")
               .arg(address, reason) +
           databaseUntouched();
}

QString serverRightsMissing(const QString& address, const QString& user,
                            const QStringList& missing) {
    return QStringLiteral(
               "Sull'archivio condiviso \"%1\" %2. Chi amministra il server può "
               "darglieli con le istruzioni della finestra \"Archivio condiviso\".")
               .arg(address, rightsMissingClause(user, missing)) +
           databaseUntouched();
}

QString rightsMissingClause(const QString& user, const QStringList& missing) {
    return QStringLiteral("all'utente \"%1\" del server mancano questi permessi: %2")
        .arg(user, missing.join(QStringLiteral("; ")));
}

QString serverNotOurs(const QString& address) {
    return QStringLiteral(
               "Il database \"%1\" non è vuoto e non è un archivio dei pazienti di Dentarc.")
               .arg(address) +
           databaseUntouched();
}

QString serverNewer(const QString& address, int version, int known) {
    return newerText(QStringLiteral("L'archivio condiviso \"%1\"").arg(address), version, known) +
           databaseUntouched();
}

QString serverIncomplete(const QString& address, const QString& problem) {
    return QStringLiteral("L'archivio condiviso \"%1\" è incompleto (%2).").arg(address, problem) +
           databaseUntouched();
}

QString serverRefusal(const QSqlError& error) {
    const QString said =
        (error.databaseText().trimmed().isEmpty() ? error.text() : error.databaseText())
            .simplified();
    const QString code = error.nativeErrorCode();
    QString why;
    if (Dialect::Postgres::needsPassword(error))
        why = QStringLiteral(
            "la password manca o è sbagliata (va data all'avvio, oppure scritta "
            "nel file ~/.pgpass)");
    else if (code == QLatin1String("28000"))
        why = QStringLiteral(
            "l'utente non esiste sul server, oppure il server non accetta i suoi collegamenti "
            "da questo computer");
    else if (code == QLatin1String("3D000"))
        why = QStringLiteral("il database non esiste sul server");
    else if (code == QLatin1String("42501"))
        why = QStringLiteral("l'utente non ha il permesso di collegarsi a questo database");
    else if (code == QLatin1String("53300"))
        why = QStringLiteral("il server ha già tutti i collegamenti che accetta");
    else if (code.startsWith(QLatin1String("57P")))
        why = QStringLiteral("il server si sta avviando o fermando");
    else if (code == ServerConnect::kEncryptionRefused)
        why = QStringLiteral(
            "il server non offre il collegamento cifrato richiesto, oppure il suo certificato "
            "non è valido");
    else if (code.isEmpty() && error.type() == QSqlError::ConnectionError)
        why = QStringLiteral("il server non risponde (è acceso e raggiungibile in rete?)");
    else
        why = QStringLiteral("il server ha rifiutato il collegamento");
    return said.isEmpty() ? why : QStringLiteral("%1 (dal server: %2)").arg(why, said);
}

QString probeUnusableAddress(const QString& refusal) {
    return QStringLiteral("L'indirizzo non può essere usato: %1.").arg(refusal);
}

QString probeNotAServer() {
    return probeUnusableAddress(notAServerClause());
}

QString probeRefused(const QString& refusal) {
    return QStringLiteral("Collegamento non riuscito: %1.").arg(refusal);
}

QString probeUnreadable(const QString& reason) {
    return QStringLiteral("Collegamento riuscito, ma il database non si legge: %1.").arg(reason);
}

QString probeEmpty() {
    return QStringLiteral(
        "Collegamento riuscito: il database è vuoto, e al primo avvio diventerà l'archivio "
        "condiviso.");
}

QString probeNotOurs() {
    return QStringLiteral(
        "Collegamento riuscito, ma il database contiene altro: non è un archivio dei pazienti "
        "di Dentarc.");
}

QString probeNewer() {
    return QStringLiteral(
        "Collegamento riuscito, ma l'archivio è di una versione più recente di Dentarc.");
}

QString probeArchive(qint64 count) {
    return QStringLiteral("Collegamento riuscito: archivio condiviso di Dentarc con %1.")
        .arg(patients(count));
}

QString notOursClause() {
    return QStringLiteral("non è un archivio dei pazienti di Dentarc");
}

QString notAServerClause() {
    return QStringLiteral("non è l'indirizzo di un server");
}

QString newerClause() {
    return QStringLiteral("è di una versione più recente di Dentarc");
}

QString missingTable(const QString& table) {
    return QStringLiteral("manca la tabella \"%1\"").arg(table);
}

QString damagedPagesClause() {
    return QStringLiteral("il controllo di integrità ha trovato pagine o indici rovinati");
}

QString missingColumn(const QString& column) {
    return QStringLiteral("manca la colonna \"%1\"").arg(column);
}

}  // namespace ArchiveTexts
