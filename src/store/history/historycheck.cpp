/*
 * Checks a history in two ways: it recomputes the hashes along the chain, then replays the entries
 * and compares the outcome with the patients' rows and the stored pictures. Check gathers what it
 * finds in one Verdict; a failed query marks it unreadable and ends the run, leaving what was
 * found until then. rebuildStep() holds the rules of the replay, for the check and for
 * recordedOf() alike, and must be given a patient's entries oldest first. findingOf() turns a
 * Verdict into one sentence for the user, or an empty one.
 */
#include "historycheck.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QSqlQuery>
#include <algorithm>
#include <limits>

#include "archivetexts.h"
#include "captions.h"
#include "historyparts.h"
#include "schema.h"

namespace History {

namespace {

// One check's reading of the archive: the patients a thousand IDs at a time
// (one query open at a time: a server's connection answers one at a time),
// rows first, then their entries beside them.
class Check {
public:
    // Names and definitions share one index, which readRows() and firstDifference() depend on. The
    // definitions are pointers into the list of Schema::columns(), which must outlive the check.
    explicit Check(const QSqlDatabase& db) : m_db(db), m_storia(table(db)) {
        for (const ColumnDef& c : Schema::columns())
            if (kept(c)) {
                m_columns << Schema::quoted(c.name);
                m_defs << &c;
            }
    }

    Verdict run() {
        m_verdict.present = present(m_db);
        if (!m_verdict.present || !readChain())
            return m_verdict;
        std::optional<qint64> low;
        if (!firstFrom(std::numeric_limits<qint64>::min(), &low))
            return m_verdict;
        // Each block starts at an ID in use, so gaps cost no queries: with IDs 5 and 70000 the
        // first block covers 5 to 1004 and the next starts at 70000. The loop ends when low comes
        // back empty.
        while (low) {
            const qint64 high = *low + 1000;
            if (!compareBlock(*low, high) || !firstFrom(high, &low))
                return m_verdict;
        }
        if (!comparePictures())
            return m_verdict;
        // Pictures were added after all the rows; sorting brings each patient's findings together.
        std::sort(m_verdict.differing.begin(), m_verdict.differing.end());
        return m_verdict;
    }

private:
    using Texts = QList<std::optional<QString>>;

    // Returns false so that a caller can hand the failure straight on.
    bool unreadable(const QSqlQuery& failed) {
        m_verdict.readable = false;
        m_verdict.problem = ArchiveTexts::describe(failed.lastError());
        return false;
    }

    // The chain in the order the entries were written.
    bool readChain() {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY ID")
                        .arg(QLatin1String(kColumns), m_storia)))
            return unreadable(q);
        QString previous;
        while (q.next()) {
            const Entry e = entryOf(q);
            ++m_verdict.entries;
            // Only the first break is kept, and no hash is computed after it, though the entries
            // are still counted. The first entry is hashed after an empty text, having none before
            // it.
            if (m_verdict.firstBroken == 0 && hashOf(previous, e) != e.hash)
                m_verdict.firstBroken = e.id;
            previous = e.hash;
        }
        // next() gives false both at the end and on a failure; lastError() tells them apart.
        return !q.lastError().isValid() || unreadable(q);
    }

    // The lowest ID from `from` on that has a row or entries.
    bool firstFrom(qint64 from, std::optional<qint64>* first) {
        // Both tables are asked, because a deleted patient has entries but no row, and a row
        // written without the history has no entries. The outer min passes over nulls, so null
        // comes out only when neither has an ID left. An aggregate gives a row even then, so no
        // row at all is a failure.
        QSqlQuery next(m_db);
        if (!next.prepare(QStringLiteral("SELECT min(x) FROM (SELECT min(ID) AS x FROM %1 WHERE "
                                         "ID >= ? UNION ALL SELECT min(Paziente) FROM %2 WHERE "
                                         "Paziente >= ?) AS ids")
                              .arg(Schema::quoted(Schema::kTable), m_storia)))
            return unreadable(next);
        next.addBindValue(from);
        next.addBindValue(from);
        if (!next.exec() || !next.next())
            return unreadable(next);
        *first = next.value(0).isNull() ? std::nullopt : std::optional(next.value(0).toLongLong());
        return true;
    }

    bool readRows(qint64 low, qint64 high, QMap<qint64, Texts>* rows) {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (!q.prepare(
                QStringLiteral("SELECT ID, %1 FROM %2 WHERE ID >= ? AND ID < ? ORDER BY ID")
                    .arg(m_columns.join(QStringLiteral(", ")), Schema::quoted(Schema::kTable))))
            return unreadable(q);
        q.addBindValue(low);
        q.addBindValue(high);
        if (!q.exec())
            return unreadable(q);
        while (q.next()) {
            Texts& texts = (*rows)[q.value(0).toLongLong()];
            // The ID is value 0, so value i + 1 belongs to m_defs[i].
            for (int i = 0; i < m_defs.size(); ++i)
                texts << textOf(q.value(i + 1));
        }
        return !q.lastError().isValid() || unreadable(q);
    }

    bool rebuild(qint64 low, qint64 high, QMap<qint64, Rebuilt>* rebuilt) {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (!q.prepare(QStringLiteral("SELECT Paziente, Cosa, Campo, Dopo FROM %1 WHERE Paziente "
                                      ">= ? AND Paziente < ? AND %2 ORDER BY Paziente, ID")
                           .arg(m_storia, rebuildingKinds())))
            return unreadable(q);
        q.addBindValue(low);
        q.addBindValue(high);
        if (!q.exec())
            return unreadable(q);
        // The first entry of a patient creates its Rebuilt through operator[]. A null is passed on
        // as an empty QVariant, so that it stays distinct from an empty text.
        while (q.next())
            rebuildStep(&(*rebuilt)[q.value(0).toLongLong()], q.value(1).toString(),
                        q.value(2).toString(),
                        q.value(3).isNull() ? QVariant() : QVariant(q.value(3).toString()));
        return !q.lastError().isValid() || unreadable(q);
    }

    // Adds at most one finding per patient: an empty field name stands for the patient as a whole,
    // otherwise it is the first column that differs. A patient recorded as deleted and without a
    // row agrees, and adds nothing.
    bool compareBlock(qint64 low, qint64 high) {
        QMap<qint64, Texts> rows;
        QMap<qint64, Rebuilt> rebuilt;
        if (!readRows(low, high, &rows) || !rebuild(low, high, &rebuilt))
            return false;
        for (auto it = rebuilt.cbegin(); it != rebuilt.cend(); ++it)
            if (!it->gone && !rows.contains(it.key()))
                m_verdict.differing.append({it.key(), QString()});  // its history says it is there
        for (auto row = rows.cbegin(); row != rows.cend(); ++row) {
            const auto it = rebuilt.constFind(row.key());
            if (it == rebuilt.cend() || it->gone)
                m_verdict.differing.append({row.key(), QString()});
            else if (const QString field = firstDifference(*it, *row); !field.isNull())
                m_verdict.differing.append({row.key(), field});
        }
        return true;
    }

    // Each stored picture beside what its last entry recorded of it (kind,
    // size and SHA-256), and each picture its entries say is there. A
    // picture with no entry at all is from before the history and is not
    // judged.
    bool comparePictures() {
        using Slot = QPair<qint64, QString>;
        // No key means nothing was recorded, an empty optional that the last entry was a removal.
        // Entries come in the order of their IDs and insert() overwrites, so the last one counts.
        QHash<Slot, std::optional<QString>> recorded;
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT Paziente, Campo, Dopo FROM %1 WHERE Cosa = '%2' ORDER "
                                   "BY ID")
                        .arg(m_storia, Kind::Picture)))
            return unreadable(q);
        while (q.next())
            recorded.insert(
                {q.value(0).toLongLong(), q.value(1).toString().toLower()},
                absent(q.value(2)) ? std::nullopt : std::optional(q.value(2).toString()));
        if (q.lastError().isValid())
            return unreadable(q);
        QSet<Slot> stored;
        QSqlQuery pictures(m_db);
        pictures.setForwardOnly(true);
        if (!pictures.exec(
                QStringLiteral("SELECT Paziente, Colonna, Dati FROM %1")
                    .arg(Dialect::declaredName(Schema::kPictureTable, Dialect::engineOf(m_db)))))
            return unreadable(pictures);
        while (pictures.next()) {
            const qint64 patient = pictures.value(0).toLongLong();
            const QString column = pictures.value(1).toString();
            // Slots are matched in lowercase, so a column spelt in another case in its entry still
            // finds its picture.
            const Slot slot{patient, column.toLower()};
            stored.insert(slot);
            const auto it = recorded.constFind(slot);
            // A recorded removal is an empty optional, which never equals facts, so a picture
            // still stored after one is reported too.
            if (it != recorded.cend() &&
                *it != std::optional(pictureFacts(pictures.value(2).toByteArray())))
                m_verdict.differing.append({patient, column});
        }
        if (pictures.lastError().isValid())
            return unreadable(pictures);
        for (auto it = recorded.cbegin(); it != recorded.cend(); ++it)
            if (it->has_value() && !stored.contains(it.key()))
                m_verdict.differing.append({it.key().first, pictureColumn(it.key().second)});
        return true;
    }

    static QString pictureColumn(const QString& lower) {
        const ColumnDef* def = Schema::find(lower);
        return def ? def->name : lower;
    }

    // A column with no rebuilt value reads as an empty optional, as a null in the row does. Both
    // sides go through comparable() first and are not compared raw. The result is a null string
    // when all agree, which the caller tests with isNull().
    QString firstDifference(const Rebuilt& rebuilt, const Texts& row) const {
        for (int i = 0; i < m_defs.size(); ++i) {
            const ColumnDef& def = *m_defs[i];
            if (comparable(def, rebuilt.values.value(def.name.toLower())) !=
                comparable(def, row.at(i)))
                return def.name;
        }
        return QString();
    }

    QSqlDatabase m_db;
    QString m_storia;
    QStringList m_columns;
    QList<const ColumnDef*> m_defs;
    Verdict m_verdict;
};

}  // namespace

void rebuildStep(Rebuilt* r, const QString& kind, const QString& field, const QVariant& after) {
    if (kind == Kind::Created) {
        r->values.clear();
        r->gone = false;
    } else if (kind == Kind::Start) {
        // The values are replaced, not added to: the recorded object leaves nulls out, so an older
        // value would otherwise outlive a field that was null at the start.
        r->values.clear();
        r->gone = false;
        const QJsonObject json = QJsonDocument::fromJson(after.toString().toUtf8()).object();
        for (auto it = json.begin(); it != json.end(); ++it)
            r->values.insert(it.key().toLower(), jsonText(it.value()));
    } else if (kind == Kind::Field && isLineDiff(after)) {
        // This case comes before the plain field, or the change of lines would itself become the
        // value. It is applied to the value rebuilt so far, or to an empty text when there is
        // none: "righe 1 1 1" with x turns a, b, c into a, x, c.
        const QString key = field.toLower();
        r->values.insert(key,
                         applyLineDiff(r->values.value(key).value_or(QString()), after.toString()));
    } else if (kind == Kind::Field) {
        r->values.insert(field.toLower(),
                         absent(after) ? std::nullopt : std::optional(after.toString()));
    } else if (kind == Kind::Deleted) {
        // A later creation or start under the same ID sets gone back to false.
        r->values.clear();
        r->gone = true;
    }
    r->known = true;
}

// Has to name each kind rebuildStep() acts on. Pictures and conflicts change no rebuilt value, so
// they are left out.
QString rebuildingKinds() {
    return QStringLiteral("Cosa IN ('%1', '%2', '%3', '%4')")
        .arg(Kind::Created, Kind::Start, Kind::Field, Kind::Deleted);
}

// Nothing is returned only on a failure, which is then in *failure. A patient without such entries
// gives a Rebuilt that no step has touched.
std::optional<Rebuilt> recordedOf(const QSqlDatabase& db, qint64 patient, QSqlError* failure) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("SELECT Cosa, Campo, Dopo FROM %1 WHERE Paziente = ? AND %2 "
                                  "ORDER BY ID")
                       .arg(table(db), rebuildingKinds()))) {
        *failure = q.lastError();
        return std::nullopt;
    }
    q.addBindValue(patient);
    if (!q.exec()) {
        *failure = q.lastError();
        return std::nullopt;
    }
    Rebuilt r;
    while (q.next())
        rebuildStep(&r, q.value(0).toString(), q.value(1).toString(),
                    q.value(2).isNull() ? QVariant() : QVariant(q.value(2).toString()));
    if (q.lastError().isValid()) {
        *failure = q.lastError();
        return std::nullopt;
    }
    return r;
}

// Two passes, neither holding the whole archive: the chain in the order the
// entries were written, then the patients' rows beside what their entries
// rebuild, a block of IDs at a time.
Verdict verify(const QSqlDatabase& db) {
    return Check(db).run();
}

// Counts patients, not findings: one with a differing field and two differing pictures is listed
// three times and counts once.
qint64 Verdict::patientsDiffering() const {
    QSet<qint64> patients;
    for (const auto& d : differing)
        patients.insert(d.first);
    return patients.size();
}

QString namedDiffering(const Verdict& verdict) {
    // The limit is on findings, not patients: 13 of them give ten names and "e altri 3".
    constexpr int kNamed = 10;
    QStringList named;
    for (const auto& [patient, field] : verdict.differing.mid(0, kNamed))
        named << (field.isEmpty() ? QStringLiteral("paziente n. %1").arg(patient)
                                  : QStringLiteral("paziente n. %1, campo %2")
                                        .arg(patient)
                                        .arg(Captions::of(field)));
    if (verdict.differing.size() > kNamed)
        named << QStringLiteral("e altri %1").arg(verdict.differing.size() - kNamed);
    return named.join(QStringLiteral(", "));
}

QString brokenAtClause(qint64 entry) {
    return QStringLiteral(
               "la voce n. %1 della storia delle modifiche non segue quella che la precede (una "
               "voce cambiata, tolta o spostata)")
        .arg(entry);
}

QString missingClause() {
    return QStringLiteral("manca la storia delle modifiche");
}

// Gives one finding, in this order: a history that could not be read leaves the rest of the
// verdict incomplete, and a broken chain comes before differing data because the entries are what
// the data is measured by. A missing history is reported only when due is set, which Check does
// not do itself.
QString findingOf(const Verdict& verdict) {
    if (!verdict.readable)
        return QStringLiteral("la storia delle modifiche non si può leggere (%1)")
            .arg(verdict.problem);
    if (!verdict.present)
        return verdict.due ? missingClause() : QString();
    if (verdict.firstBroken != 0)
        return brokenAtClause(verdict.firstBroken);
    if (!verdict.differing.isEmpty())
        return QStringLiteral(
                   "i dati di %1 non corrispondono alla storia delle modifiche: sono stati "
                   "cambiati fuori da Dentarc (%2)")
            .arg(ArchiveTexts::patients(verdict.patientsDiffering()), namedDiffering(verdict));
    return QString();
}

}  // namespace History
