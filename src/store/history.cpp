/*
 * Keeps the history of the patients' changes as a chain, in which the hash of an entry covers its
 * content and the hash before it. append() writes entries, computing the chain itself on a file
 * and leaving it to the trigger on PostgreSQL, and start() gives each existing patient a first
 * entry with its values. verify() computes the chain again, then replays the entries and compares
 * the outcome with the patients' rows. The rest turns entries into Italian text. Writing, reading
 * and hashing share one order of columns and one rule for NULL, so a change to one of them has to
 * be made in the others.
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
#include <QSysInfo>
#include <cmath>
#include <limits>

#include <pwd.h>
#include <unistd.h>

#include "archivetexts.h"
#include "localsettings.h"
#include "schema.h"
#include "values.h"

namespace History {

namespace {

// entryOf() reads these by position, from 0 to 11, so the order here and there must stay the same.
// The names are unquoted, which lets PostgreSQL find its lower-case columns with the same text.
const char* const kColumns =
    "ID, Quando, Chi, Dove, Paziente, Cosa, Campo, Etichetta, Prima, Dopo, Nota, Impronta";

// A value that is stored as NULL: none, a null, or a null string (which the
// drivers bind as NULL).
bool absent(const QVariant& v) {
    return !v.isValid() || v.isNull() ||
           (v.typeId() == QMetaType::QString && v.toString().isNull());
}

// Both values are bound as text or as a NULL of the text type, whatever type they arrive with.
QVariant bound(const QVariant& v) {
    return absent(v) ? QVariant(QMetaType::fromType<QString>()) : QVariant(v.toString());
}

// Adds one field with its length in front, so that neighbours cannot run together: "ab", "c" gives
// 2:ab;1:c; and "a", "bc" gives 1:a;2:bc;. The length is in UTF-8 bytes, so "è" counts 2. An
// absent value is ~; and an empty text 0:;, which keeps the two apart in the hash.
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

// A null string becomes NULL, while an empty one that is not null stays an empty text; isEmpty()
// here would merge the two and change the hash.
QVariant orNull(const QString& s) {
    return s.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(s);
}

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
    // NULL has to come back as absent and not as an empty text, because hashOf() tells them apart
    // and verify() would otherwise find the entry changed.
    e.before = q.value(8).isNull() ? QVariant() : QVariant(q.value(8).toString());
    e.after = q.value(9).isNull() ? QVariant() : QVariant(q.value(9).toString());
    e.note = q.value(10).toString();
    e.hash = q.value(11).toString();
    return e;
}

QString table(const QSqlDatabase& db) {
    return Dialect::engineOf(db) == Dialect::Engine::PostgreSQL ? QStringLiteral("storia") : kTable;
}

// The columns whose values a history rebuilds: every one but the counter
// and the pictures, which have entries of their own.
bool kept(const ColumnDef& c) {
    return c.kind != ColumnKind::Counter && c.kind != ColumnKind::Picture;
}

// A value of a column as two back ends may each write it, made comparable:
// a yes as 1, a number by its value, a date by its day, empty as null.
QString comparable(const ColumnDef& def, const std::optional<QString>& text) {
    // No value and an empty text count as the same from here on.
    const QString s = text.value_or(QString());
    switch (def.kind) {
        case ColumnKind::YesNo:
            // A yes/no without a value counts as no.
            return s.isEmpty() || s == QLatin1String("0") || s == QLatin1String("false")
                       ? QStringLiteral("0")
                       : QStringLiteral("1");
        case ColumnKind::Decimal: {
            bool ok = false;
            const double d = s.toDouble(&ok);
            // "1.50" and "1.5" both become "1.5". Fifteen digits also hide a difference in the
            // last binary places: 0.30000000000000004 becomes 0.3. Text that is no number is
            // compared as it is.
            return ok ? QString::number(d, 'g', 15) : s;
        }
        case ColumnKind::DateText:
            // Drops a time after the day: "2024-03-05T00:00:00" equals "2024-03-05".
            return s.left(10);
        default:
            return s;
    }
}

// Accepts numbers and booleans as well as the texts that valuesOf() writes, and gives them the
// form that textOf() would.
std::optional<QString> jsonText(const QJsonValue& v) {
    if (v.isNull() || v.isUndefined())
        return std::nullopt;
    if (v.isBool())
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    return v.toString();
}

}  // namespace

// Writes a row's values as one compact JSON object. A column without a value is left out, so a
// missing key means NULL when the entry is replayed.
QString valuesOf(const QSqlRecord& row) {
    QJsonObject values;
    for (int i = 0; i < row.count(); ++i) {
        // The key is the schema's spelling of the name, not the one the query returned; columns
        // that the schema does not know are passed over.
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
    // Both INSERTs in append() name these seven columns first and in this order; the values are
    // matched by position alone.
    q.addBindValue(e.patient);
    q.addBindValue(e.kind);
    q.addBindValue(orNull(e.field));
    q.addBindValue(orNull(e.caption));
    q.addBindValue(bound(e.before));
    q.addBindValue(bound(e.after));
    q.addBindValue(orNull(e.note));
}

}  // namespace

// Both statements may run again on an archive that already has them. The index serves of(), which
// picks one patient and sorts by ID.
QStringList fileStatements() {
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
                .arg(kTable)};
}

// Any change to the order, the form or the set of these fields gives other hashes, and verify()
// would report the entries already written as broken. The ID is not among them, since an entry is
// hashed before its row has one. For the first entry `previous` is empty.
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
    // Used only if the account database has no entry for this user.
    QString account = qEnvironmentVariable("USER");
    QString name;
    // sysconf() gives -1 when the system names no limit, hence the fixed size instead.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    QByteArray buffer(size > 0 ? int(size) : 16384, '\0');
    passwd pw{};
    passwd* found = nullptr;
    // A user without an entry is no error for getpwuid_r(): it returns 0 and leaves `found` null,
    // so both are tested. The strings of `pw` lie inside `buffer`, which must live until they are
    // copied.
    if (getpwuid_r(getuid(), &pw, buffer.data(), size_t(buffer.size()), &found) == 0 && found) {
        account = QString::fromLocal8Bit(found->pw_name);
        // The field may hold more than the name, separated by commas: "Full Name,Room 2" gives
        // "Full Name".
        if (found->pw_gecos)
            name = QString::fromLocal8Bit(found->pw_gecos).section(QLatin1Char(','), 0, 0);
    }
    // With neither an entry nor USER, the user's number is written, so that the name is not empty.
    if (account.isEmpty())
        account = QString::number(getuid());
    name = name.trimmed();
    // The full name is added in brackets only if it says more than the account.
    return name.isEmpty() || name == account ? account
                                             : QStringLiteral("%1 (%2)").arg(account, name);
}

QString localWhere() {
    return QStringLiteral("%1 %2").arg(LocalSettings::workstationId(), QSysInfo::machineHostName());
}

// The text form in which the history keeps a stored value. Bytes give nothing, like NULL; pictures
// are described by pictureFacts() instead.
std::optional<QString> textOf(const QVariant& stored) {
    if (stored.isNull() || !stored.isValid())
        return std::nullopt;
    switch (stored.typeId()) {
        case QMetaType::QByteArray:
            return std::nullopt;
        case QMetaType::Double:
            // The shortest text that reads back as the same double, so 0.1 is kept as "0.1".
            return QString::number(stored.toDouble(), 'g', QLocale::FloatingPointShortest);
        case QMetaType::Bool:
            return stored.toBool() ? QStringLiteral("1") : QStringLiteral("0");
        case QMetaType::QDate:
            return stored.toDate().toString(Qt::ISODate);
        default:
            return stored.toString();
    }
}

// Describes a picture in three words, kind, size in bytes and SHA-256, so the history need not
// keep the picture itself. shown() splits the text at the spaces, so a kind must not contain one.
QString pictureFacts(const QByteArray& bytes) {
    QString kind = QStringLiteral("altro");
    // The kind comes from the first bytes; DICOM has its mark after 128 bytes, and mid() gives
    // nothing for shorter data. The TIFF marks contain a zero byte, which would end a plain C
    // string, so their length is given.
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

// Begins no transaction itself: if an entry fails, those before it remain unless the caller's
// transaction is rolled back. The list is taken by value because on a file the entries are
// completed here.
bool append(const QSqlDatabase& db, QList<Entry> entries, QSqlError* failure) {
    if (entries.isEmpty())
        return true;
    QSqlQuery q(db);
    if (Dialect::engineOf(db) == Dialect::Engine::PostgreSQL) {
        // The server's trigger says when, who and where, and links the chain.
        if (!q.prepare(QStringLiteral("INSERT INTO storia (paziente, cosa, campo, etichetta, "
                                      "prima, dopo, nota) VALUES (?, ?, ?, ?, ?, ?, ?)"))) {
            *failure = q.lastError();
            return false;
        }
        for (const Entry& e : std::as_const(entries)) {
            bindContent(q, e);
            if (!q.exec()) {
                *failure = q.lastError();
                return false;
            }
        }
        return true;
    }
    // Stays empty when the history has no entry, which is also where verify() starts.
    QString previous;
    if (!q.exec(QStringLiteral("SELECT Impronta FROM %1 ORDER BY ID DESC LIMIT 1").arg(kTable))) {
        *failure = q.lastError();
        return false;
    }
    if (q.next())
        previous = q.value(0).toString();
    // Ends the SELECT before the same query object is prepared for the INSERT.
    q.finish();
    if (!q.prepare(QStringLiteral("INSERT INTO %1 (Paziente, Cosa, Campo, Etichetta, Prima, "
                                  "Dopo, Nota, Quando, Chi, Dove, Impronta) "
                                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                       .arg(kTable))) {
        *failure = q.lastError();
        return false;
    }
    // Entries added together share one time. It is kept in UTC with milliseconds, and shownWhen()
    // turns it into local time.
    const QString when = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    // Looked up once per run of the program.
    static const QString who = localWho();
    const QString where = localWhere();
    for (Entry& e : entries) {
        e.when = when;
        e.who = who;
        e.where = where;
        // Has to follow the three lines above, as time, user and place are part of the hash.
        e.hash = hashOf(previous, e);
        // The next entry of the list links to this one, without reading the table again.
        previous = e.hash;
        bindContent(q, e);
        // After the seven values of bindContent() come these four, in the order the INSERT names
        // them.
        q.addBindValue(e.when);
        q.addBindValue(e.who);
        q.addBindValue(e.where);
        q.addBindValue(e.hash);
        if (!q.exec()) {
            *failure = q.lastError();
            return false;
        }
    }
    return true;
}

// Writes a first entry for each patient, with all its values as JSON, from which verify() can
// begin to replay. It does not look for existing entries, so calling it twice writes them twice.
bool start(const QSqlDatabase& db, QSqlError* failure) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    QStringList columns;
    for (const ColumnDef& c : Schema::columns())
        if (c.kind != ColumnKind::Picture)
            columns << Schema::quoted(c.name);
    if (!q.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY ID")
                    .arg(columns.join(QStringLiteral(", ")), Schema::quoted(Schema::kTable)))) {
        *failure = q.lastError();
        return false;
    }
    // A few hundred at a time: an archive of many patients is never held
    // whole in memory.
    QList<Entry> entries;
    while (q.next()) {
        Entry e;
        // The ID is read from the first column, so the schema has to list it first.
        e.patient = q.value(0).toLongLong();
        e.kind = Kind::Start;
        e.after = valuesOf(q.record());
        entries << e;
        // With 1200 patients, append() is called here twice with 500, and the last 200 are written
        // after the loop. If the list is empty by then, append() simply returns true.
        if (entries.size() == 500) {
            if (!append(db, entries, failure))
                return false;
            entries.clear();
        }
    }
    // next() answers false at the end and on an error alike; without this test a broken reading
    // would pass for a complete one.
    if (q.lastError().isValid()) {
        *failure = q.lastError();
        return false;
    }
    return append(db, entries, failure);
}

// One patient's entries, newest first. An empty list means that there are none, and no value means
// that reading failed.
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
    return entries;
}

bool present(const QSqlDatabase& db) {
    QSqlQuery q(db);
    // to_regclass() gives NULL for a table that does not exist instead of an error, which inside a
    // transaction would make PostgreSQL refuse the statements that follow.
    if (Dialect::engineOf(db) == Dialect::Engine::PostgreSQL)
        return q.exec(QStringLiteral("SELECT to_regclass('storia') IS NOT NULL")) && q.next() &&
               q.value(0).toBool();
    return q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                                 "name = 'Storia'")) &&
           q.next() && q.value(0).toInt() > 0;
}

namespace {

// What one patient's entries rebuild: the values of its fields, and whether
// it was deleted last.
struct Rebuilt {
    QHash<QString, std::optional<QString>> values;  // by the column's name in lower case
    bool gone = false;
};

// Replays one entry, so the calls must follow the order of the IDs. Created begins with no values
// and the Field entries after it fill them in; Start replaces everything with its JSON. After
// Deleted the patient is gone until a later Created or Start.
void apply(Rebuilt* r, const QString& kind, const QString& field, const QVariant& after) {
    if (kind == Kind::Created) {
        r->values.clear();
        r->gone = false;
    } else if (kind == Kind::Start) {
        r->values.clear();
        r->gone = false;
        const QJsonObject json = QJsonDocument::fromJson(after.toString().toUtf8()).object();
        for (auto it = json.begin(); it != json.end(); ++it)
            r->values.insert(it.key().toLower(), jsonText(it.value()));
    } else if (kind == Kind::Field) {
        // Names are kept in lower case because the two sides may spell them differently; verify()
        // looks them up the same way.
        r->values.insert(field.toLower(),
                         absent(after) ? std::nullopt : std::optional(after.toString()));
    } else if (kind == Kind::Deleted) {
        r->values.clear();
        r->gone = true;
    }
}

}  // namespace

// Two passes, neither holding the whole archive: the chain in the order the
// entries were written, then the patients' rows beside what their entries
// rebuild, a block of IDs at a time.
Verdict verify(const QSqlDatabase& db) {
    Verdict verdict;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    const QString storia = table(db);
    // Without a history there is nothing to check, and the verdict goes back with its other fields
    // as they began.
    verdict.present = present(db);
    if (!verdict.present)
        return verdict;
    // Records the failure in `verdict` and also returns it, so it can end verify() directly;
    // firstFrom() uses only the recording.
    const auto unreadable = [&verdict](const QSqlQuery& failed) {
        verdict.readable = false;
        verdict.problem = ArchiveTexts::describe(failed.lastError());
        return verdict;
    };
    if (!q.exec(
            QStringLiteral("SELECT %1 FROM %2 ORDER BY ID").arg(QLatin1String(kColumns), storia)))
        return unreadable(q);
    QString previous;
    while (q.next()) {
        const Entry e = entryOf(q);
        ++verdict.entries;
        // Only the first broken entry is kept, with 0 meaning none so far; the loop goes on to
        // count the entries.
        if (verdict.firstBroken == 0 && hashOf(previous, e) != e.hash)
            verdict.firstBroken = e.id;
        // Takes the hash as stored, since that is what the next entry was linked to when it was
        // written.
        previous = e.hash;
    }
    if (q.lastError().isValid())
        return unreadable(q);

    QStringList columns;
    QList<const ColumnDef*> defs;
    // `columns` and `defs` grow together, so the value at position i belongs to defs[i]. `defs`
    // holds addresses inside Schema::columns(), which therefore has to stay in place until the
    // end.
    for (const ColumnDef& c : Schema::columns())
        if (kept(c)) {
            columns << Schema::quoted(c.name);
            defs << &c;
        }
    const QString patients = Schema::quoted(Schema::kTable);
    // The patients a thousand IDs at a time (one query open at a time: a
    // server's connection answers one at a time), rows first, then their
    // entries beside them.
    const auto firstFrom = [&](qint64 from, std::optional<qint64>* first) {
        // Finds the lowest ID from `from` on, among the patients and in the history, so that
        // patients with only one of the two are seen as well. Gaps cost nothing: after a block
        // from 1 to 1000, the next may begin at 90000. Both minimums are NULL when nothing is
        // left, and `first` is then empty.
        QSqlQuery next(db);
        if (!next.prepare(QStringLiteral("SELECT min(x) FROM (SELECT min(ID) AS x FROM %1 WHERE "
                                         "ID >= ? UNION ALL SELECT min(Paziente) FROM %2 WHERE "
                                         "Paziente >= ?) AS ids")
                              .arg(patients, storia))) {
            unreadable(next);
            return false;
        }
        next.addBindValue(from);
        next.addBindValue(from);
        if (!next.exec() || !next.next()) {
            unreadable(next);
            return false;
        }
        *first = next.value(0).isNull() ? std::nullopt : std::optional(next.value(0).toLongLong());
        return true;
    };
    std::optional<qint64> low;
    // Starts from the lowest possible number, so an ID of zero or below is not missed.
    if (!firstFrom(std::numeric_limits<qint64>::min(), &low))
        return verdict;
    while (low) {
        // The end is excluded: from 5 the block covers 5 to 1004, and the search goes on from
        // 1005.
        const qint64 high = *low + 1000;
        QMap<qint64, QList<std::optional<QString>>> rows;
        if (!q.prepare(QStringLiteral("SELECT ID, %1 FROM %2 WHERE ID >= ? AND ID < ? ORDER BY ID")
                           .arg(columns.join(QStringLiteral(", ")), patients)))
            return unreadable(q);
        q.addBindValue(*low);
        q.addBindValue(high);
        if (!q.exec())
            return unreadable(q);
        while (q.next()) {
            // Naming the key creates the patient's list; the row's presence in the map is what is
            // tested further down.
            QList<std::optional<QString>>& texts = rows[q.value(0).toLongLong()];
            // The ID stands in front of the columns in the SELECT, so the values begin at 1.
            for (int i = 0; i < defs.size(); ++i)
                texts << textOf(q.value(i + 1));
        }
        if (q.lastError().isValid())
            return unreadable(q);
        QMap<qint64, Rebuilt> rebuilt;
        // The order by patient and then ID is what apply() depends on. The other kinds of entry
        // change none of the rebuilt values and are not read.
        if (!q.prepare(QStringLiteral("SELECT Paziente, Cosa, Campo, Dopo FROM %1 WHERE Paziente "
                                      ">= ? AND Paziente < ? AND Cosa IN ('%2', '%3', '%4', '%5') "
                                      "ORDER BY Paziente, ID")
                           .arg(storia, Kind::Created, Kind::Start, Kind::Field, Kind::Deleted)))
            return unreadable(q);
        q.addBindValue(*low);
        q.addBindValue(high);
        if (!q.exec())
            return unreadable(q);
        while (q.next())
            apply(&rebuilt[q.value(0).toLongLong()], q.value(1).toString(), q.value(2).toString(),
                  q.value(3).isNull() ? QVariant() : QVariant(q.value(3).toString()));
        if (q.lastError().isValid())
            return unreadable(q);
        // Closes this query before firstFrom() opens its own on the same connection.
        q.finish();
        // Entries without a row: expected for a deleted patient, a difference for one that is not.
        // The empty name means that the whole patient differs and not one column.
        for (auto it = rebuilt.cbegin(); it != rebuilt.cend(); ++it)
            if (!it->gone && !rows.contains(it.key()))
                verdict.differing.append({it.key(), QString()});  // its history says it is there
        for (auto row = rows.cbegin(); row != rows.cend(); ++row) {
            const auto it = rebuilt.constFind(row.key());
            // The reverse case, a row that no entry accounts for or whose last state is deleted.
            if (it == rebuilt.cend() || it->gone) {
                verdict.differing.append({row.key(), QString()});
                continue;
            }
            for (int i = 0; i < defs.size(); ++i) {
                const ColumnDef& def = *defs[i];
                // A column that no entry mentions comes back without a value and equals an empty
                // cell. The first column that differs is enough, so a patient appears once.
                if (comparable(def, it->values.value(def.name.toLower())) !=
                    comparable(def, row->at(i))) {
                    verdict.differing.append({row.key(), def.name});
                    break;
                }
            }
        }
        if (!firstFrom(high, &low))
            return verdict;
    }
    // Within a block the patients without a row were added before the others, so the list is put
    // in order at the end.
    std::sort(verdict.differing.begin(), verdict.differing.end());
    return verdict;
}

// Turns one value from the history into what a reader sees. An unknown column is not an error: its
// text is shown as it is.
QString shown(const QString& column, const QVariant& text) {
    if (absent(text))
        return QString();
    const ColumnDef* def = Schema::find(column);
    // The hash of the access code is no one's to read.
    if (def && def->name == QLatin1String("CodiceNote"))
        return QStringLiteral("(nascosto)");
    if (def && def->kind == ColumnKind::Picture) {
        const QStringList facts = text.toString().split(QLatin1Char(' '));
        // Text that does not have the three words of pictureFacts() is shown unchanged, so the
        // positions below exist.
        if (facts.size() != 3)
            return text.toString();
        // "PNG 20480 ..." becomes "PNG, 20.480 byte, SHA-256 ...", with Italian grouping whatever
        // the default locale.
        return QStringLiteral("%1, %2 byte, SHA-256 %3")
            .arg(facts[0], QLocale(QLocale::Italian).toString(facts[1].toLongLong()), facts[2]);
    }
    // Goes through comparable(), so that "true" and "1" are both shown as Sì.
    if (def && def->kind == ColumnKind::YesNo)
        return comparable(*def, text.toString()) == QLatin1String("1") ? QStringLiteral("Sì")
                                                                       : QStringLiteral("No");
    return Values::inMessage(def, text.toString());
}

QString shownValue(const Entry& e, bool after) {
    const QVariant text = after ? e.after : e.before;
    if (absent(text))
        return QString();
    // Entries of these kinds hold a whole row as JSON and not a single value, so the object is
    // taken apart here.
    if (e.kind == Kind::Start || e.kind == Kind::Deleted) {
        // Every value, in the order of the columns.
        const QJsonObject json = QJsonDocument::fromJson(text.toString().toUtf8()).object();
        // JSON keeps its own order of keys; the lookup by name lets the loop below follow the
        // schema's.
        QHash<QString, QString> byName;
        for (auto it = json.begin(); it != json.end(); ++it)
            byName.insert(it.key().toLower(), jsonText(it.value()).value_or(QString()));
        QStringList parts;
        for (const ColumnDef& c : Schema::columns()) {
            const auto it = byName.constFind(c.name.toLower());
            if (it == byName.constEnd() || it->isEmpty())
                continue;
            const QString value = shown(c.name, *it);
            // A "No" is left out like an empty value, which keeps the line to what was filled in.
            if (!value.isEmpty() && !(c.kind == ColumnKind::YesNo && value == QLatin1String("No")))
                parts << QStringLiteral("%1: %2").arg(c.name, value);
        }
        return parts.join(QStringLiteral("; "));
    }
    return shown(e.field, text);
}

QString what(const Entry& e) {
    // Falls back on the column's name when the entry has no caption.
    const QString caption = e.caption.isEmpty() ? e.field : e.caption;
    QString said;
    if (e.kind == Kind::Created)
        said = QStringLiteral("Paziente inserito");
    else if (e.kind == Kind::Deleted)
        said = QStringLiteral("Paziente eliminato");
    else if (e.kind == Kind::Start)
        said = QStringLiteral("Inizio della storia");
    else if (e.kind == Kind::Picture)
        said = absent(e.before)  ? QStringLiteral("Immagine %1 aggiunta").arg(caption)
               : absent(e.after) ? QStringLiteral("Immagine %1 rimossa").arg(caption)
                                 : QStringLiteral("Immagine %1 sostituita").arg(caption);
    else if (e.kind == Kind::Conflict)
        said = QStringLiteral("%1: salvato anche da un'altra postazione, %2").arg(caption, e.note);
    else
        said = caption;
    // Added to whichever sentence was chosen above, as the note does not depend on the kind.
    if (e.note == kRecovered)
        said += QStringLiteral(" (valore recuperato dopo un'interruzione)");
    return said;
}

// Reads the UTC text that append() writes and shows it in local time; a text that is no such time
// is shown as it is.
QString shownWhen(const Entry& e) {
    const QDateTime when = QDateTime::fromString(e.when, Qt::ISODateWithMs);
    return when.isValid() ? when.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))
                          : e.when;
}

// Start has values only after and Deleted only before, so each shows its one side. For the
// remaining kinds an absent side leaves the quotes empty: a field filled for the first time reads
// «» → «value».
QString summary(const Entry& e) {
    const QString said = what(e);
    if (e.kind == Kind::Created)
        return said;
    if (e.kind == Kind::Start)
        return QStringLiteral("%1: %2").arg(said, shownValue(e, true));
    if (e.kind == Kind::Deleted)
        return QStringLiteral("%1; ultimi valori: %2").arg(said, shownValue(e, false));
    return QStringLiteral("%1: «%2» → «%3»").arg(said, shownValue(e, false), shownValue(e, true));
}

// Gives each entry two lines, the second indented, in the order of the list; with the list from
// of(), the newest comes first.
QString report(const QString& title, const QList<Entry>& entries) {
    QStringList lines{title, QString()};
    if (entries.isEmpty())
        lines << QStringLiteral("Nessuna modifica registrata.");
    for (const Entry& e : entries)
        lines << QStringLiteral("%1 — %2, postazione %3").arg(shownWhen(e), e.who, e.where)
              << QStringLiteral("    ") + summary(e);
    return lines.join(QLatin1Char('\n'));
}

}  // namespace History
