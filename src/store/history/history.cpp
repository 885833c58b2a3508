/*
 * Keeps a history of patient records as rows of one table, with who, when and where beside the
 * values before and after. append writes to a file database and chains the rows, each hash
 * covering the one before it, so rows must go in one after the other; appendForServer binds the
 * content columns alone. start seeds the history from the records and pictures already stored.
 * Reading goes through of, which fetches newest first and lets resolveLineDiffs replay from the
 * oldest entry to turn stored line changes back into whole texts.
 */
#include "history.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMap>
#include <QSqlQuery>
#include <QSqlRecord>
#include <cmath>
#include <limits>

#include "historycheck.h"
#include "historyparts.h"
#include "localsettings.h"
#include "pastpictures.h"
#include "schema.h"
#include "sqlfailure.h"
#include "values.h"

namespace History {

// A null string inside a QVariant needs its own test, because in Qt 6 isNull does not look into
// the contained string. An empty but non-null string counts as a value.
bool absent(const QVariant& v) {
    return !v.isValid() || v.isNull() ||
           (v.typeId() == QMetaType::QString && v.toString().isNull());
}

bool kept(const ColumnDef& c) {
    return c.kind != ColumnKind::Counter && c.kind != ColumnKind::Picture;
}

// Brings different spellings of one value to a single form, for comparing only. Missing text
// equals empty text, and for YesNo both equal "0".
QString comparable(const ColumnDef& def, const std::optional<QString>& text) {
    const QString s = text.value_or(QString());
    switch (def.kind) {
        case ColumnKind::YesNo:
            return s.isEmpty() || s == QLatin1String("0") || s == QLatin1String("false")
                       ? QStringLiteral("0")
                       : QStringLiteral("1");
        case ColumnKind::Decimal: {
            bool ok = false;
            const double d = s.toDouble(&ok);
            // Fifteen digits make "1.50" and "1.5" equal and drop binary noise in the last places.
            // Text that is not a number is compared as it stands.
            return ok ? QString::number(d, 'g', 15) : s;
        }
        case ColumnKind::DateText:
            // Cuts off a time part: "2024-03-05T00:00:00" becomes "2024-03-05".
            return s.left(10);
        default:
            return s;
    }
}

namespace {
// "\x01righe KEPT DROPPED INSERTED\n" then the inserted lines: ASCII, as a
// server in any encoding keeps it.
const QString kDiffMark = QStringLiteral("\x01righe ");
}  // namespace

// Describes the change as one block: lines kept at the head, lines dropped, lines inserted. From
// lines a, b, c to a, x, y, c the counts are 1 1 2, followed by x and y. Without a result the
// whole text has to be kept instead.
std::optional<QString> lineDiff(const QString& before, const QString& after) {
    if (after.size() < kLineDiffFrom || before.isEmpty())
        return std::nullopt;
    const QStringList was = before.split(QLatin1Char('\n'));
    const QStringList is = after.split(QLatin1Char('\n'));
    qsizetype head = 0;
    while (head < was.size() && head < is.size() && was[head] == is[head])
        ++head;
    qsizetype tail = 0;
    // The tail may use just the lines the head left over, otherwise a repeated line would count
    // twice. From a, a to a the head is 1, the tail 0 and one line is dropped.
    while (tail < was.size() - head && tail < is.size() - head &&
           was[was.size() - 1 - tail] == is[is.size() - 1 - tail])
        ++tail;
    const QStringList inserted = is.mid(head, is.size() - head - tail);
    const QString diff =
        kDiffMark +
        QStringLiteral("%1 %2 %3\n").arg(head).arg(was.size() - head - tail).arg(inserted.size()) +
        inserted.join(QLatin1Char('\n'));
    // A change touching most lines gains nothing as a diff, since the header comes on top of the
    // inserted lines.
    if (diff.size() >= after.size())
        return std::nullopt;
    return diff;
}

bool isLineDiff(const QVariant& stored) {
    return !absent(stored) && stored.toString().startsWith(kDiffMark);
}

// Reverses lineDiff. The counts are positions in the text the diff was made from, so before must
// be exactly that text. A header without a line end or without three counts leaves before
// unchanged.
QString applyLineDiff(const QString& before, const QString& diff) {
    const qsizetype end = diff.indexOf(QLatin1Char('\n'));
    const QStringList counts = diff.mid(kDiffMark.size(), end - kDiffMark.size()).split(' ');
    if (end < 0 || counts.size() != 3)
        return before;
    const qsizetype head = counts[0].toLongLong();
    const qsizetype dropped = counts[1].toLongLong();
    const qsizetype count = counts[2].toLongLong();
    QStringList lines = before.split(QLatin1Char('\n'));
    // Splitting an empty remainder would give one empty string, and a pure deletion would then
    // insert a blank line.
    const QStringList inserted =
        count == 0 ? QStringList() : diff.mid(end + 1).split(QLatin1Char('\n'));
    lines = lines.mid(0, head) + inserted + lines.mid(head + dropped);
    return lines.join(QLatin1Char('\n'));
}

// Gives booleans and numbers the same text as textOf, so values from JSON and from the database
// can be compared. Null and undefined have no text.
std::optional<QString> jsonText(const QJsonValue& v) {
    if (v.isNull() || v.isUndefined())
        return std::nullopt;
    if (v.isBool())
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    return v.toString();
}

QString table(const QSqlDatabase& db) {
    return Dialect::declaredName(kTable, Dialect::engineOf(db));
}

// Reads by position, so the query must select the columns in exactly this order. Before and after
// keep NULL apart from empty text.
Entry entryOf(const QSqlQuery& q) {
    Entry e;
    e.id = q.value(0).toLongLong();
    e.when = q.value(1).toString();
    e.who = q.value(2).toString();
    e.where = q.value(3).toString();
    e.patient = q.value(4).toLongLong();
    e.kind = q.value(5).toString();
    e.field = q.value(6).toString();
    e.caption = q.value(7).toString();
    e.before = q.value(8).isNull() ? QVariant() : QVariant(q.value(8).toString());
    e.after = q.value(9).isNull() ? QVariant() : QVariant(q.value(9).toString());
    e.note = q.value(10).toString();
    e.hash = q.value(11).toString();
    return e;
}

namespace {

QVariant bound(const QVariant& v) {
    return absent(v) ? QVariant(QMetaType::fromType<QString>()) : QVariant(v.toString());
}

// The byte length in front keeps neighbouring values from running together: "ab", "c" gives
// 2:ab;1:c; while "a", "bc" gives 1:a;2:bc;. An absent value is ~; and an empty one 0:;, so these
// differ too.
void part(QByteArray* out, const QVariant& v) {
    if (absent(v)) {
        out->append("~;");
        return;
    }
    const QByteArray bytes = v.toString().toUtf8();
    out->append(QByteArray::number(bytes.size()));
    out->append(':');
    out->append(bytes);
    out->append(';');
}

QVariant orNull(const QString& s) {
    return s.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(s);
}

}  // namespace

// A column with no text, such as NULL or raw bytes, gets no key at all. QJsonObject sorts its
// keys, so the order of the columns in the query does not change the result.
QString valuesOf(const QSqlRecord& row) {
    QJsonObject values;
    for (int i = 0; i < row.count(); ++i) {
        const ColumnDef* def = Schema::find(row.fieldName(i));
        if (!def || !kept(*def))
            continue;
        if (const auto text = textOf(row.value(i)))
            values.insert(def->name, *text);
    }
    return QString::fromUtf8(QJsonDocument(values).toJson(QJsonDocument::Compact));
}

namespace {

// What the entry holds, bound in the order of the columns paziente, cosa,
// campo, etichetta, prima, dopo and nota.
void bindContent(QSqlQuery& q, const Entry& e) {
    // Binding is positional: both INSERT statements must begin with these seven columns, and
    // append adds its own four after them.
    q.addBindValue(e.patient);
    q.addBindValue(e.kind);
    q.addBindValue(orNull(e.field));
    q.addBindValue(orNull(e.caption));
    q.addBindValue(bound(e.before));
    q.addBindValue(bound(e.after));
    q.addBindValue(orNull(e.note));
}

}  // namespace

QStringList fileStatements() {
    // AUTOINCREMENT never reuses an ID, so ID order stays the order of writing, on which the hash
    // chain rests. The index serves the lookup by patient in of.
    return {QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (\n"
                           "  ID INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                           "  Quando TEXT NOT NULL,\n"
                           "  Chi TEXT NOT NULL,\n"
                           "  Dove TEXT NOT NULL,\n"
                           "  Paziente INTEGER NOT NULL,\n"
                           "  Cosa TEXT NOT NULL,\n"
                           "  Campo TEXT,\n"
                           "  Etichetta TEXT,\n"
                           "  Prima TEXT,\n"
                           "  Dopo TEXT,\n"
                           "  Nota TEXT,\n"
                           "  Impronta TEXT NOT NULL\n"
                           ")")
                .arg(kTable),
            QStringLiteral("CREATE INDEX IF NOT EXISTS StoriaPaziente ON %1 (Paziente, ID)")
                .arg(kTable),
            PastPictures::fileStatement()};
}

// Covers every field but the ID and the hash itself. Changing the order or form of the parts would
// make hashes already stored no longer match, and a change to one row shows in that row and breaks
// the link to the next.
QString hashOf(const QString& previous, const Entry& e) {
    QByteArray content = previous.toUtf8();
    part(&content, e.when);
    part(&content, e.who);
    part(&content, e.where);
    part(&content, QString::number(e.patient));
    part(&content, e.kind);
    part(&content, orNull(e.field));
    part(&content, orNull(e.caption));
    part(&content, e.before);
    part(&content, e.after);
    part(&content, orNull(e.note));
    return QString::fromLatin1(
        QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
}

QString localWho() {
    return LocalSettings::workstationWho();
}

QString localWhere() {
    return LocalSettings::workstationWhere();
}

std::optional<QString> textOf(const QVariant& stored) {
    if (stored.isNull() || !stored.isValid())
        return std::nullopt;
    switch (stored.typeId()) {
        case QMetaType::QByteArray:
            return std::nullopt;
        case QMetaType::Double:
            return QString::number(stored.toDouble(), 'g', QLocale::FloatingPointShortest);
        case QMetaType::Bool:
            return stored.toBool() ? QStringLiteral("1") : QStringLiteral("0");
        case QMetaType::QDate:
            return stored.toDate().toString(Qt::ISODate);
        default:
            return stored.toString();
    }
}

QString pictureFacts(const QByteArray& bytes) {
    QString kind = QStringLiteral("altro");
    // The format is told from the leading bytes. DICOM is tested before TIFF because its 128-byte
    // preamble may itself begin like a TIFF. The TIFF marks contain a zero byte, hence their
    // explicit length: as plain C strings they would end early.
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        kind = QStringLiteral("PNG");
    else if (bytes.startsWith("\xff\xd8\xff"))
        kind = QStringLiteral("JPEG");
    else if (bytes.mid(128, 4) == "DICM")
        kind = QStringLiteral("DICOM");
    else if (bytes.startsWith(QByteArray("II*\0", 4)) || bytes.startsWith(QByteArray("MM\0*", 4)))
        kind = QStringLiteral("TIFF");
    else if (bytes.startsWith("BM"))
        kind = QStringLiteral("BMP");
    else if (bytes.startsWith("GIF8"))
        kind = QStringLiteral("GIF");
    return QStringLiteral("%1 %2 %3")
        .arg(kind, QString::number(bytes.size()),
             QString::fromLatin1(
                 QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
}

// Time, author, place and hash set in the entries are not sent, so the table must fill its other
// columns itself. It stops at the first failure and opens no transaction; undoing earlier rows is
// up to the caller.
bool appendForServer(const QSqlDatabase& db, const QList<Entry>& entries, QSqlError* failure) {
    QSqlQuery q(db);
    if (!entries.isEmpty() &&
        !q.prepare(QStringLiteral("INSERT INTO storia (paziente, cosa, campo, etichetta, "
                                  "prima, dopo, nota) VALUES (?, ?, ?, ?, ?, ?, ?)")))
        return failedWith(q, failure);
    for (const Entry& e : entries) {
        bindContent(q, e);
        if (!q.exec())
            return failedWith(q, failure);
    }
    return true;
}

bool append(const QSqlDatabase& db, QList<Entry> entries, QSqlError* failure) {
    if (entries.isEmpty())
        return true;
    QSqlQuery q(db);
    QString previous;
    // The chain continues from the newest row, so no other writer may add one between this read
    // and the inserts below. In an empty table the first hash starts from an empty previous.
    if (!q.exec(QStringLiteral("SELECT Impronta FROM %1 ORDER BY ID DESC LIMIT 1").arg(kTable)))
        return failedWith(q, failure);
    if (q.next())
        previous = q.value(0).toString();
    q.finish();
    if (!q.prepare(QStringLiteral("INSERT INTO %1 (Paziente, Cosa, Campo, Etichetta, Prima, "
                                  "Dopo, Nota, Quando, Chi, Dove, Impronta) "
                                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                       .arg(kTable)))
        return failedWith(q, failure);
    // The whole batch shares one UTC time. The author is looked up once per run of the program,
    // the place for each batch.
    const QString when = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    static const QString who = localWho();
    const QString where = localWhere();
    for (Entry& e : entries) {
        e.when = when;
        e.who = who;
        e.where = where;
        // The hash comes after time, author and place are set, because it covers them; it then
        // feeds the next entry.
        e.hash = hashOf(previous, e);
        previous = e.hash;
        bindContent(q, e);
        q.addBindValue(e.when);
        q.addBindValue(e.who);
        q.addBindValue(e.where);
        q.addBindValue(e.hash);
        if (!q.exec())
            return failedWith(q, failure);
    }
    return true;
}

namespace {

// One entry per stored picture, with its facts: a picture changed or
// removed afterwards without the program is found by the check.
bool startPictures(const QSqlDatabase& db, QSqlError* failure) {
    QSqlQuery q(db);
    // Forward-only keeps rows already read from piling up in memory, which matters with picture
    // data.
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT Paziente, Colonna, Dati FROM %1 ORDER BY Paziente, Colonna")
                    .arg(Schema::kPictureTable)))
        return failedWith(q, failure);
    QList<Entry> entries;
    while (q.next()) {
        Entry e;
        e.patient = q.value(0).toLongLong();
        e.kind = Kind::Picture;
        e.field = q.value(1).toString();
        e.after = pictureFacts(q.value(2).toByteArray());
        entries << e;
        // With 250 pictures, two batches of 100 are written here and the last 50 by the final
        // append.
        if (entries.size() == 100) {
            if (!append(db, entries, failure))
                return false;
            entries.clear();
        }
    }
    // next returns false both at the end and on an error, so the error has to be asked for
    // separately.
    if (q.lastError().isValid())
        return failedWith(q, failure);
    return append(db, entries, failure);
}

}  // namespace

// Does not look for earlier entries: a second run would add another full set.
bool start(const QSqlDatabase& db, QSqlError* failure) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    QStringList columns;
    for (const ColumnDef& c : Schema::columns())
        if (c.kind != ColumnKind::Picture)
            columns << Schema::quoted(c.name);
    if (!q.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY ID")
                    .arg(columns.join(QStringLiteral(", ")), Schema::quoted(Schema::kTable))))
        return failedWith(q, failure);
    // A few hundred at a time: an archive of many patients is never held
    // whole in memory.
    QList<Entry> entries;
    while (q.next()) {
        Entry e;
        // Relies on the patient's ID being the first column in the schema that is not a picture.
        e.patient = q.value(0).toLongLong();
        e.kind = Kind::Start;
        e.after = valuesOf(q.record());
        entries << e;
        if (entries.size() == 500) {
            if (!append(db, entries, failure))
                return false;
            entries.clear();
        }
    }
    if (q.lastError().isValid())
        return failedWith(q, failure);
    if (!append(db, entries, failure))
        return false;
    return startPictures(db, failure);
}

// An empty list means the patient has no history, no value means the query failed. failure must
// point to an object, as it is written without a check.
std::optional<QList<Entry>> of(const QSqlDatabase& db, qint64 patient, QSqlError* failure) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE Paziente = ? ORDER BY ID DESC")
                       .arg(QLatin1String(kColumns), table(db)))) {
        *failure = q.lastError();
        return std::nullopt;
    }
    q.addBindValue(patient);
    if (!q.exec()) {
        *failure = q.lastError();
        return std::nullopt;
    }
    QList<Entry> entries;
    while (q.next())
        entries << entryOf(q);
    if (q.lastError().isValid()) {
        *failure = q.lastError();
        return std::nullopt;
    }
    resolveLineDiffs(&entries);
    return entries;
}

// Entries newest first; those that keep a change of lines get their values
// before and after whole, rebuilt from the oldest entry on.
void resolveLineDiffs(QList<Entry>* entries) {
    Rebuilt state;
    for (auto it = entries->rbegin(); it != entries->rend(); ++it) {
        // The stored form is kept aside because after may be overwritten with the whole text,
        // while rebuildStep is given what the row really holds.
        const QVariant stored = it->after;
        if (it->kind == Kind::Field && isLineDiff(stored)) {
            // The state still stands at the entry before this one, so it gives the text the diff
            // was made from. With lines a, b, c there and a diff of 1 1 1 with x, before becomes
            // a, b, c and after a, x, c.
            const std::optional<QString> was = state.values.value(it->field.toLower());
            it->before = was ? QVariant(*was) : QVariant();
            it->after = applyLineDiff(was.value_or(QString()), stored.toString());
        }
        rebuildStep(&state, it->kind, it->field, stored);
    }
}

bool present(const QSqlDatabase& db) {
    return Dialect::of(db).hasTable(db, kTable);
}

}  // namespace History
