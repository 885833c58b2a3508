/*
 * Fills an archive that its caller is making: runs lists of SQL statements, then writes the first
 * patient together with that patient's first picture. The functions work on the caller's
 * connection and neither begin nor commit a transaction, so undoing a half-made archive is left to
 * the caller. The sample image is read from the program's own resources, which are registered just
 * before it is opened.
 */
#include "newarchive.h"

#include <QFile>
#include <QSqlQuery>

#include "accesscode.h"
#include "archivetexts.h"
#include "schema.h"

// The store's resources live in a static library: they are registered
// explicitly, outside any namespace.
static void initStoreResources() {
    Q_INIT_RESOURCE(store);
}

namespace NewArchive {

void registerSample() {
    initStoreResources();
}

bool execute(QSqlDatabase& db, const QStringList& statements, QString* error) {
    for (const QString& s : statements) {
        QSqlQuery q(db);
        // The first failure ends the run. Statements before it stay carried out until the caller
        // rolls back.
        if (!q.exec(s)) {
            *error = ArchiveTexts::describe(q.lastError());
            return false;
        }
    }
    return true;
}

bool insertDemoPatient(QSqlDatabase& db, QString* error) {
    QSqlQuery q(db);
    // The ID is the literal 1, and the UPDATE and the picture row below rely on it.
    q.prepare(QStringLiteral(
        "INSERT INTO Pazienti (ID, cognome, Nome, Maschile, Femminile, IndirIZZO, Telefono, "
        "\"data di nascita\", \"data rx\", \"data tracciato\", Operatore, "
        "int1, int2, int3, int4, Colore, Taratura, screen, Fisso, nomilunghi, CodiceNote) "
        "VALUES (1, 'Paziente', 'Demo', 0, 1, 'Via dei Mille 12, Roma', '06 5550123', "
        "'1968-04-21', '2026-03-02', '2026-03-09', 'Dott. Rossi', "
        "'Studio dentistico', 'Dott. Mario Rossi - Odontoiatra', 'Via dei Mille 12', "
        "'00185 Roma - Tel. 06 5550123', NULL, 0.478, 0.264583, 0.478, 0, ?)"));
    q.addBindValue(AccessCode::hash(AccessCode::defaultCode()));
    if (!q.exec()) {
        *error = ArchiveTexts::describe(q.lastError());
        return false;
    }
    // The sample radiograph is the demonstration patient's first image, so
    // that the first steps with the program can be tried on it.
    registerSample();
    QFile sample(QStringLiteral(":/samples/opt_sample.jpg"));
    // An image that cannot be opened is no failure: the patient stays, with neither the note nor
    // the picture row.
    if (!sample.open(QIODevice::ReadOnly))
        return true;
    q.prepare(QStringLiteral("UPDATE Pazienti SET Note1 = ? WHERE ID = 1"));
    q.addBindValue(QStringLiteral("OPT di prova, 200 dpi: repere di 10 mm"));
    if (!q.exec()) {
        *error = ArchiveTexts::describe(q.lastError());
        return false;
    }
    q.prepare(QStringLiteral("INSERT INTO %1 (Paziente, Colonna, Dati) VALUES (1, 'Disegno1', ?)")
                  .arg(Schema::kPictureTable));
    q.addBindValue(sample.readAll());
    if (!q.exec()) {
        *error = ArchiveTexts::describe(q.lastError());
        return false;
    }
    return true;
}

}  // namespace NewArchive
