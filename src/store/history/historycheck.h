#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVariant>
#include <optional>

// The check of an archive's history: the chain read in the order its
// entries were written, then each patient's row beside what its entries
// rebuild.
namespace History {

// What one patient's entries rebuild: the values of its fields, and whether
// it was deleted last.
struct Rebuilt {
    QHash<QString, std::optional<QString>> values;  // by the column's name in lower case
    bool gone = false;
    bool known = false;  // whether any entry spoke of the patient
};
// One entry's step of a rebuild: its kind, field and value after.
void rebuildStep(Rebuilt* r, const QString& kind, const QString& field, const QVariant& after);
// The condition on `Cosa` of the entries a rebuild reads.
QString rebuildingKinds();
// What the history says a patient's row holds now; nothing when it cannot
// be read (`failure` says why).
std::optional<Rebuilt> recordedOf(const QSqlDatabase& db, qint64 patient, QSqlError* failure);

// What the check of an archive's history found.
struct Verdict {
    bool readable = true;  // false: the table could not be read (problem says why)
    bool present = true;   // false: the archive has no history table
    bool due = true;       // whether the archive's version has one
    qint64 entries = 0;
    qint64 firstBroken = 0;  // the first entry whose hash does not follow; 0: the chain holds
    // Patients whose row differs from what their history rebuilds, with the
    // first field that differs ("" when the row or its history is missing).
    QList<QPair<qint64, QString>> differing;
    QString problem;
    bool chainHolds() const { return readable && present && firstBroken == 0; }
    // How many patients `differing` names (a patient may differ in a field
    // and a picture).
    qint64 patientsDiffering() const;
};
Verdict verify(const QSqlDatabase& db);

// The patients and fields a verdict found changed outside the program, the
// first ten named ("paziente n. 3, campo Telefono, ...").
QString namedDiffering(const Verdict& verdict);

// The clauses of a chain that does not follow at `entry`, and of a history
// that is missing.
QString brokenAtClause(qint64 entry);
QString missingClause();

// What a verdict found wrong, as a clause in Italian ("la voce n. 5 della
// storia delle modifiche non segue quella che la precede ..."); empty when
// the history holds, or when the archive's version has none.
QString findingOf(const Verdict& verdict);

}  // namespace History
