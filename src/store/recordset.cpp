#include "recordset.h"

#include "dialect_postgres.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <algorithm>
#include <stdexcept>

#include "database.h"
#include "datetext.h"
#include "dialect.h"
#include "numbers.h"

namespace {

RecordSet::ErrorReporter& defaultReporter() {
    static RecordSet::ErrorReporter reporter;
    return reporter;
}

bool isIdentifier(const QString& s) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(s).hasMatch();
}

}  // namespace

quint64 FieldBinding::nextEditSerial() {
    static quint64 serial = 0;
    return ++serial;
}

RecordSet::RecordSet(QSqlDatabase db, Cursor cursor, const QString& recordSource, QObject* parent)
    : QObject(parent), m_db(db), m_cursor(cursor), m_source(recordSource) {
    if (Dialect::engineOf(m_db) == Dialect::Engine::PostgreSQL && m_db.driver())
        connect(m_db.driver(), &QSqlDriver::notification, this,
                [this](const QString& channel, QSqlDriver::NotificationSource,
                       const QVariant& message) {
                    if (channel != Dialect::Postgres::kChangesChannel)
                        return;
                    if (const auto id = Dialect::Postgres::changedByOther(m_db, message))
                        otherChairSaved(*id);
                });
}

void RecordSet::otherChairSaved(qint64 id) {
    if (!m_open || m_new || !hasCurrentRow() || m_keys[m_pos] != id || !m_rowLoaded)
        return;
    bool typed = false;
    for (FieldBinding* b : std::as_const(m_bindings))
        typed = typed || b->editSerial() != 0;
    if (!typed) {
        invalidateRow();
        showCurrent();
        return;
    }
    if (m_noticeGivenFor == id)
        return;
    m_noticeGivenFor = id;
    raiseError(kNoticeChangedElsewhere,
               QStringLiteral("Un'altra postazione ha appena salvato questo paziente, mentre qui "
                              "si stanno scrivendo dei dati: al salvataggio il programma mostrerà "
                              "i due valori e chiederà quali tenere."));
}

void RecordSet::setRecordSource(const QString& source, const QVariantList& parameters) {
    m_source = source;
    m_params = parameters;
    m_sourceColumns.clear();
}

bool RecordSet::readsWholeSource() const {
    return m_cursor == Cursor::Dynaset &&
           m_source.compare(Schema::kTable, Qt::CaseInsensitive) != 0;
}

RecordSet::~RecordSet() {
    m_rowQuery.finish();
    m_rowQuery = QSqlQuery();
}

void RecordSet::setDefaultErrorReporter(ErrorReporter reporter) {
    defaultReporter() = std::move(reporter);
}

// The column's name as the table spells it (a query's own columns as given).
static QString canonicalName(const QString& column) {
    const ColumnDef* def = Schema::find(column);
    return def ? def->name : column;
}

static bool containsColumn(const QStringList& columns, const QString& name) {
    return columns.contains(name, Qt::CaseInsensitive);
}

bool RecordSet::sourceHasColumn(const QString& column) {
    if (m_cursor == Cursor::Table || m_source.compare(Schema::kTable, Qt::CaseInsensitive) == 0)
        return Schema::find(column) != nullptr;
    if (m_sourceColumns.isEmpty()) {
        Rows none;
        QSqlError error;
        if (Dialect::readRows(
                m_db, QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(sourceExpression()),
                m_params, &none, &error))
            m_sourceColumns = none.columns;
    }
    return containsColumn(m_sourceColumns, column);
}

void RecordSet::bind(FieldBinding* binding) {
    if (m_bindings.contains(binding))
        return;
    if (!sourceHasColumn(binding->column()))
        throw std::invalid_argument(QStringLiteral("\"%1\" non è una colonna di %2")
                                        .arg(binding->column(), m_source)
                                        .toStdString());
    m_bindings.append(binding);
    if (!containsColumn(m_columns, canonicalName(binding->column())) && m_rowQueryReady) {
        m_rowQueryReady = false;
        invalidateRow();
    }
    if (m_open)
        binding->showRow();
}

void RecordSet::unbind(FieldBinding* binding) {
    m_bindings.removeAll(binding);
}

QString RecordSet::sourceExpression() const {
    if (m_cursor == Cursor::Table || isIdentifier(m_source))
        return Schema::quoted(m_cursor == Cursor::Table ? Schema::kTable : m_source);
    return QStringLiteral("(%1)").arg(m_source);
}

QString RecordSet::writeTable() const {
    return Schema::quoted(Schema::kTable);
}

std::optional<qint64> RecordSet::settingsRowKey(QSqlError* error) const {
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT MIN(ID) FROM %1").arg(writeTable())) || !q.next()) {
        if (error)
            *error = q.lastError();
        return std::nullopt;
    }
    return q.value(0).isNull() ? -1 : q.value(0).toLongLong();
}

bool RecordSet::isSettingsRow() const {
    if (!hasCurrentRow())
        return false;
    const auto key = settingsRowKey(nullptr);
    return key && *key == m_keys[m_pos];
}

bool RecordSet::hasCurrentRow() const {
    return m_open && !m_new && !m_deleted && m_pos >= 0 && m_pos < m_keys.size();
}

bool RecordSet::Eof() const {
    if (m_new)
        return false;
    return m_keys.isEmpty() || m_pos >= m_keys.size();
}

bool RecordSet::Bof() const {
    if (m_new)
        return false;
    return m_keys.isEmpty() || m_pos < 0;
}

double RecordSet::PercentPosition() const {
    if (!hasCurrentRow())
        return 0.0;
    return m_pos * 100.0 / m_keys.size();
}

int RecordSet::indexOfKey(qint64 id) const {
    if (m_keysSorted) {
        const auto it = std::lower_bound(m_keys.cbegin(), m_keys.cend(), id);
        return (it != m_keys.cend() && *it == id) ? int(it - m_keys.cbegin()) : -1;
    }
    return m_keys.indexOf(id);
}

int RecordSet::raiseError(int number, const QString& description) {
    m_lastError = number;
    m_lastErrorText = description;
    int response = ErrDisplay;
    emit Error(number, description, &response);
    if (response == ErrDisplay && defaultReporter())
        defaultReporter()(number, description);
    return response;
}

namespace {
QString lostText(bool saving) {
    QString text = QStringLiteral(
        "Il collegamento con l'archivio condiviso si è interrotto: il server non risponde (è "
        "spento, si sta riavviando o la rete è caduta).");
    if (saving)
        text += QStringLiteral(
            " I dati di questa finestra non sono stati salvati e restano scritti qui: salvarli "
            "di nuovo quando il server risponde.");
    else
        text += QStringLiteral(" Riprovare quando il server risponde.");
    return text;
}
}  // namespace

int RecordSet::raiseFailure(const QSqlError& error, bool saving) {
    if (Dialect::lostAfterFailure(m_db))
        return raiseError(kErrServerLost, lostText(saving));
    return raiseError(Database::errorNumber(error), Database::describe(error));
}

// After a failure: whether the server was lost and answers again on a new
// connection, so that what failed may be tried once more.
bool RecordSet::retryOnNewConnection() {
    return !m_retrying && Dialect::lostAfterFailure(m_db) && Dialect::reconnectIfLost(m_db);
}

bool RecordSet::again(const std::function<bool()>& step) {
    m_retrying = true;
    const bool done = step();
    m_retrying = false;
    return done;
}

// A connection to a server that was lost is opened again before it is used;
// while the server does not answer, the user is told.
bool RecordSet::reconnected(bool saving) {
    if (Dialect::reconnectIfLost(m_db))
        return true;
    raiseError(kErrServerLost, lostText(saving));
    return false;
}

namespace {
// The versions of rows that saves through a connection gave ("connection ID
// version"): the windows of one program share their connection, so that a
// window whose row another window of the program saved in between is not
// told of another chair.
QSet<QString>& versionsWrittenHere() {
    static QSet<QString> versions;
    return versions;
}
QString versionKey(const QString& connection, qint64 id, qint64 version) {
    return QStringLiteral("%1 %2 %3").arg(connection).arg(id).arg(version);
}
}  // namespace

namespace {
// The rows deleted by this run of the program, to tell the user whether a
// row that vanished under a window went by another window or another program.
QSet<QPair<QString, qint64>>& rowsDeletedHere() {
    static QSet<QPair<QString, qint64>> rows;
    return rows;
}
}  // namespace

bool RecordSet::readWhole() {
    const QString sql = isIdentifier(m_source)
                            ? QStringLiteral("SELECT * FROM %1 ORDER BY ID").arg(sourceExpression())
                            : m_source;
    // Nothing changed since the last reading: the result is still current.
    const auto mark = Dialect::changeMark(m_db);
    if (m_open && mark.first >= 0 && mark == m_resultMark && sql == m_resultSql &&
        m_params == m_resultParams)
        return true;
    Rows result;
    QSqlError error;
    if (!Dialect::readRows(m_db, sql, m_params, &result, &error)) {
        raiseFailure(error);
        return false;
    }
    const int idColumn = result.columnIndex(QStringLiteral("ID"));
    if (idColumn < 0) {
        raiseError(kErrNoKey, QStringLiteral("La sorgente dei dati non ha la colonna ID."));
        return false;
    }
    QVector<qint64> keys;
    keys.reserve(result.count);
    for (int r = 0; r < result.count; ++r)
        keys.append(result.at(r, idColumn).toLongLong());
    m_resultColumns.clear();
    for (int c = 0; c < result.columns.size(); ++c)
        m_resultColumns.insert(result.columns[c].toLower(), c);
    m_result = std::move(result);
    m_resultSql = sql;
    m_resultParams = m_params;
    m_resultMark = mark;
    m_keys = std::move(keys);
    m_keysSorted = isIdentifier(m_source);
    return true;
}

bool RecordSet::readKeys() {
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    const bool ordered = m_cursor == Cursor::Table || isIdentifier(m_source);
    QString sql = QStringLiteral("SELECT ID FROM %1").arg(sourceExpression());
    if (ordered)
        sql += QStringLiteral(" ORDER BY ID");
    if (!q.exec(sql)) {
        raiseFailure(q.lastError());
        return false;
    }
    QVector<qint64> keys;
    keys.reserve(m_keys.size() + 16);
    while (q.next())
        keys.append(q.value(0).toLongLong());
    q.finish();
    m_keys = std::move(keys);
    m_keysSorted = ordered;
    m_result = Rows();
    m_resultMark = {-1, -1};
    return true;
}

bool RecordSet::Refresh() {
    if (m_open && !commitPending(ActionUpdate))
        return false;
    m_readsWhole = readsWholeSource();
    if (!reconnected(false) || !(m_readsWhole ? readWhole() : readKeys()))
        return false;
    m_rowQueryReady = false;
    m_open = true;
    m_new = false;
    m_deleted = false;
    m_noMatch = false;
    m_pos = m_keys.isEmpty() ? -1 : 0;
    invalidateRow();
    showCurrent();
    emit Reposition();
    return true;
}

bool RecordSet::versioned() const {
    return !m_readsWhole && Dialect::engineOf(m_db) == Dialect::Engine::PostgreSQL;
}

bool RecordSet::prepareRowQuery() {
    // Pictures are read one by one, when a control shows them.
    m_columns = QStringList{QStringLiteral("ID")};
    if (versioned())
        m_columns << QStringLiteral("versione");
    for (const FieldBinding* b : std::as_const(m_bindings)) {
        const QString name = canonicalName(b->column());
        const ColumnDef* def = Schema::find(name);
        if ((!def || def->kind != ColumnKind::Picture) && !containsColumn(m_columns, name))
            m_columns.append(name);
    }
    QStringList quotedCols;
    for (const QString& c : std::as_const(m_columns))
        quotedCols << Schema::quoted(c);
    m_rowQuery = QSqlQuery(m_db);
    m_rowQuery.setForwardOnly(true);
    m_rowQueryOpening = Dialect::openings(m_db);
    m_rowQueryReady = m_rowQuery.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE ID = ?")
                                             .arg(quotedCols.join(", "), sourceExpression()));
    if (!m_rowQueryReady)
        raiseFailure(m_rowQuery.lastError());
    return m_rowQueryReady;
}

void RecordSet::invalidateRow() {
    m_row.clear();
    m_rowLoaded = false;
}

// The current row is read when somebody looks at it: a set moved on while
// its window is hidden reads nothing.
void RecordSet::ensureRow() {
    if (m_rowLoaded)
        return;
    m_rowLoaded = true;
    loadCurrent();
}

void RecordSet::loadCurrent() {
    m_row.clear();
    if (!hasCurrentRow())
        return;
    if (m_readsWhole) {
        for (auto it = m_resultColumns.cbegin(); it != m_resultColumns.cend(); ++it)
            m_row.insert(it.key(), m_result.at(m_pos, it.value()));
        return;
    }
    if (!reconnected(false))
        return;
    // A statement prepared before the connection was opened again is gone.
    if (m_rowQueryReady && m_rowQueryOpening != Dialect::openings(m_db))
        m_rowQueryReady = false;
    if (!m_rowQueryReady && !prepareRowQuery())
        return;
    m_rowQuery.bindValue(0, m_keys[m_pos]);
    if (!m_rowQuery.exec()) {
        // A server restarted since the last reading is answered at once.
        const QSqlError error = m_rowQuery.lastError();
        if (retryOnNewConnection()) {
            again([this] {
                loadCurrent();
                return true;
            });
            return;
        }
        raiseFailure(error);
        return;
    }
    if (m_rowQuery.next()) {
        for (int i = 0; i < m_columns.size(); ++i)
            m_row.insert(m_columns[i].toLower(), m_rowQuery.value(i));
    }
    m_rowQuery.finish();
}

namespace {
std::function<void()>& pendingObserver() {
    static std::function<void()> observer;
    return observer;
}
}  // namespace

void RecordSet::setPendingObserver(std::function<void()> observer) {
    pendingObserver() = std::move(observer);
}

void RecordSet::notePendingChange() {
    if (pendingObserver())
        pendingObserver()();
}

QVariantMap RecordSet::pendingEdits(QVariantMap* captions) const {
    QVariantMap edits;
    QHash<QString, quint64> serials;
    for (FieldBinding* b : std::as_const(m_bindings)) {
        const quint64 serial = b->editSerial();
        const ColumnDef* def = Schema::find(b->column());
        if (serial == 0 || !def || def->kind == ColumnKind::Counter ||
            def->kind == ColumnKind::Picture || serials.value(def->name) > serial)
            continue;
        serials.insert(def->name, serial);
        edits.insert(def->name, b->editedValue());
        if (captions)
            captions->insert(def->name, b->caption());
    }
    return edits;
}

void RecordSet::showCurrent() {
    for (FieldBinding* b : std::as_const(m_bindings))
        b->showRow();
    notePendingChange();
}

QVariant RecordSet::Fields(const QString& column) {
    ensureRow();
    const QString key = column.toLower();
    const auto it = m_row.constFind(key);
    if (it != m_row.constEnd())
        return *it;
    if (!hasCurrentRow())
        return QVariant();
    // A column outside a whole result is read from the table; a picture from
    // the pictures' table, or where an earlier version kept it.
    const ColumnDef* def = Schema::find(column);
    if (def && def->kind == ColumnKind::Picture) {
        QSqlError error;
        const auto bytes = Dialect::readPicture(m_db, m_keys[m_pos], def->name, &error);
        if (!bytes) {
            raiseFailure(error);
            return QVariant();
        }
        const QVariant v = bytes->isEmpty() ? QVariant() : QVariant(*bytes);
        m_row.insert(key, v);
        return v;
    }
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE ID = ?")
                  .arg(Schema::quoted(canonicalName(column)),
                       m_readsWhole ? writeTable() : sourceExpression()));
    q.bindValue(0, m_keys[m_pos]);
    if (!q.exec()) {
        raiseFailure(q.lastError());
        return QVariant();
    }
    QVariant v = q.next() ? q.value(0) : QVariant();
    m_row.insert(key, v);
    return v;
}

QVariant RecordSet::displayValue(const QString& column) {
    const ColumnDef* def = Schema::find(column);
    const bool onRow = hasCurrentRow();
    return toDisplay(def, onRow ? Fields(column) : QVariant());
}

QVariant RecordSet::toDisplay(const ColumnDef* def, const QVariant& stored) {
    if (!def)
        return stored.isNull() ? QVariant(QString()) : stored;
    switch (def->kind) {
        case ColumnKind::Counter:
            return stored.isNull() ? QString() : QString::number(stored.toLongLong());
        case ColumnKind::YesNo:
            return stored.toInt() != 0 ? 1 : 0;
        case ColumnKind::DateText: {
            if (stored.isNull())
                return QString();
            const QString s = stored.toString();
            const QDate d = QDate::fromString(s.left(10), Qt::ISODate);
            return d.isValid() ? DateText::format(d) : s;
        }
        case ColumnKind::Decimal:
            if (stored.isNull() || stored.toString().isEmpty())
                return QString();
            // Text that is no number is shown as it is, not as 0.
            if (stored.typeId() == QMetaType::QString && !Numbers::read(stored.toString()))
                return stored.toString();
            return QLocale().toString(stored.toDouble(), 'g', QLocale::FloatingPointShortest);
        case ColumnKind::Picture:
            return stored.toByteArray();
        case ColumnKind::Text:
        case ColumnKind::ListText:
        case ColumnKind::RichText:
            return stored.toString();
    }
    return stored;
}

QVariant RecordSet::toStored(const ColumnDef& def, const QVariant& shown, int* errNumber,
                             QString* errText, const QString& field) {
    const QString name = field.isEmpty() ? def.name : field;
    const QVariant nullText{QMetaType::fromType<QString>()};
    switch (def.kind) {
        case ColumnKind::Counter:
            return QVariant();
        case ColumnKind::YesNo:
            return shown.toInt() != 0 ? 1 : 0;
        case ColumnKind::Picture: {
            const QByteArray bytes = shown.toByteArray();
            return bytes.isEmpty() ? QVariant(QMetaType::fromType<QByteArray>()) : QVariant(bytes);
        }
        case ColumnKind::DateText: {
            const QString s = shown.toString();
            if (s.isEmpty())
                return nullText;
            const auto d = DateText::read(s);
            if (!d) {
                *errNumber = kErrConversion;
                *errText =
                    QStringLiteral("Il valore \"%1\" del campo \"%2\" non è una data valida.")
                        .arg(s, name);
                return QVariant();
            }
            return d->toString(Qt::ISODate);
        }
        case ColumnKind::Decimal: {
            const QString s = shown.toString().trimmed();
            if (s.isEmpty())
                return QVariant(QMetaType::fromType<double>());
            const auto v = Numbers::read(s);
            if (!v) {
                *errNumber = kErrConversion;
                *errText =
                    QStringLiteral("Il valore \"%1\" del campo \"%2\" non è un numero valido.")
                        .arg(s, name);
                return QVariant();
            }
            return *v;
        }
        case ColumnKind::Text:
        case ColumnKind::ListText:
        case ColumnKind::RichText: {
            const QString s = shown.toString();
            if (s.isEmpty())
                return nullText;
            if (def.maxLength > 0 && s.size() > def.maxLength) {
                *errNumber = kErrTooLong;
                *errText = QStringLiteral(
                               "Il testo del campo \"%1\" supera la lunghezza massima di "
                               "%2 caratteri.")
                               .arg(name)
                               .arg(def.maxLength);
                return QVariant();
            }
            return s;
        }
    }
    return QVariant();
}

// Writes the row's own columns: a new row is inserted (its ID comes back in
// *id), an existing one updated. *gone tells that the row no longer exists.
bool RecordSet::writeRow(const QStringList& cols, const QVariantList& values, qint64* id,
                         bool* gone, QSqlError* failure, bool* changed) {
    QSqlQuery q(m_db);
    QString sql;
    if (!m_new && versioned()) {
        // The row is written only as it was read: the version it had then
        // is raised by this save. Saves of this program's own windows in
        // between are no other chair's.
        ensureRow();
        const qint64 read = m_row.value(QStringLiteral("versione")).toLongLong();
        QStringList sets;
        for (const QString& c : cols)
            sets << c + QStringLiteral(" = ?");
        sets << QStringLiteral("versione = versione + 1");
        if (!q.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE ID = ? AND versione = ?")
                           .arg(writeTable(), sets.join(", ")))) {
            *failure = q.lastError();
            return false;
        }
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values[i]);
        q.bindValue(values.size(), *id);
        q.bindValue(values.size() + 1, read);
        if (!q.exec()) {
            *failure = q.lastError();
            return false;
        }
        if (q.numRowsAffected() == 1) {
            m_row.insert(QStringLiteral("versione"), read + 1);
            versionsWrittenHere().insert(versionKey(m_db.connectionName(), *id, read + 1));
            m_noticeGivenFor = 0;
            // The other chairs showing this patient hear of it at the commit.
            if (!Dialect::Postgres::notifyChange(m_db, *id, failure))
                return false;
            return true;
        }
        if (!q.prepare(QStringLiteral("SELECT versione FROM %1 WHERE ID = ?").arg(writeTable()))) {
            *failure = q.lastError();
            return false;
        }
        q.addBindValue(*id);
        if (!q.exec()) {
            *failure = q.lastError();
            return false;
        }
        if (!q.next()) {
            *gone = true;
            return true;
        }
        const qint64 now = q.value(0).toLongLong();
        bool ours = now > read;
        for (qint64 v = read + 1; ours && v <= now; ++v)
            ours = versionsWrittenHere().contains(versionKey(m_db.connectionName(), *id, v));
        if (ours) {
            m_row.insert(QStringLiteral("versione"), now);
            return writeRow(cols, values, id, gone, failure, changed);
        }
        m_versionFound = now;
        if (changed)
            *changed = true;
        return true;
    }
    if (m_new && cols.isEmpty()) {
        sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(writeTable());
    } else if (m_new) {
        QStringList marks;
        for (int i = 0; i < cols.size(); ++i)
            marks << QStringLiteral("?");
        sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(writeTable(), cols.join(", "), marks.join(", "));
    } else if (!cols.isEmpty()) {
        QStringList sets;
        for (const QString& c : cols)
            sets << c + QStringLiteral(" = ?");
        sql = QStringLiteral("UPDATE %1 SET %2 WHERE ID = ?").arg(writeTable(), sets.join(", "));
    } else {
        // Only pictures changed: the row itself must still be there.
        sql = QStringLiteral("SELECT 1 FROM %1 WHERE ID = ?").arg(writeTable());
    }
    bool ok = q.prepare(sql);
    if (ok) {
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values[i]);
        if (!m_new)
            q.bindValue(values.size(), *id);
        ok = q.exec();
    }
    if (!ok) {
        *failure = q.lastError();
        return false;
    }
    if (m_new)
        *id = q.lastInsertId().toLongLong();
    else if (cols.isEmpty())
        *gone = !q.next();
    else
        *gone = q.numRowsAffected() == 0;
    return true;
}

// Writes the changed pictures of a row into the pictures' table: a picture is
// stored or replaced, an empty one removed. A picture the row still holds
// from an earlier version is let go, so that it cannot come back.
QString RecordSet::changedElsewhereText(qint64 id, const QStringList& cols,
                                        const QStringList& captions, const QVariantList& typed) {
    QStringList lines;
    QSqlQuery q(m_db);
    if (!cols.isEmpty() &&
        q.prepare(
            QStringLiteral("SELECT %1 FROM %2 WHERE ID = ?").arg(cols.join(", "), writeTable()))) {
        q.addBindValue(id);
        if (q.exec() && q.next()) {
            for (int i = 0; i < cols.size(); ++i) {
                const QString there = q.value(i).toString();
                const QString here = typed.value(i).toString();
                QString caption = captions.value(i).trimmed();
                if (caption.endsWith(QLatin1Char(':')))
                    caption.chop(1);
                if (there != here)
                    lines << QStringLiteral(
                                 "%1: qui \u00AB%2\u00BB, sull'altra postazione "
                                 "\u00AB%3\u00BB")
                                 .arg(caption, here, there);
            }
        }
    }
    QString text = QStringLiteral(
        "Questo paziente è stato modificato e salvato da un'altra postazione dopo che questa "
        "finestra lo aveva letto: i dati scritti qui non sono stati salvati, per non "
        "cancellare quelli dell'altra postazione.");
    if (!lines.isEmpty())
        text += QStringLiteral("\n\n") + lines.join(QLatin1Char('\n'));
    return text;
}

bool RecordSet::writePictures(qint64 id, const QList<QPair<const ColumnDef*, QByteArray>>& pictures,
                              QSqlError* failure) {
    QSqlQuery q(m_db);
    for (const auto& [def, bytes] : pictures) {
        bool ok;
        if (bytes.isEmpty()) {
            ok = q.prepare(QStringLiteral("DELETE FROM %1 WHERE Paziente = ? AND Colonna = ?")
                               .arg(Schema::kPictureTable));
            q.addBindValue(id);
            q.addBindValue(def->name);
        } else {
            ok = q.prepare(
                QStringLiteral("INSERT INTO %1 (Paziente, Colonna, Dati) VALUES (?, ?, ?) "
                               "ON CONFLICT (Paziente, Colonna) DO UPDATE SET "
                               "Dati = excluded.Dati")
                    .arg(Schema::kPictureTable));
            q.addBindValue(id);
            q.addBindValue(def->name);
            q.addBindValue(bytes);
        }
        ok = ok && q.exec();
        if (ok) {
            const QString column = Schema::quoted(def->name);
            ok = q.prepare(QStringLiteral("UPDATE %1 SET %2 = NULL WHERE ID = ? AND %2 IS NOT NULL")
                               .arg(writeTable(), column));
            q.addBindValue(id);
            ok = ok && q.exec();
        }
        if (!ok) {
            *failure = q.lastError();
            return false;
        }
    }
    return true;
}

bool RecordSet::commitPending(int action) {
    if (!m_open || !(hasCurrentRow() || m_new))
        return true;
    bool save = true;
    emit Validate(action, &save);

    struct Edit {
        quint64 serial = 0;
        const ColumnDef* def = nullptr;
        FieldBinding* binding = nullptr;
    };
    QHash<QString, Edit> latest;
    QStringList order;
    for (FieldBinding* b : std::as_const(m_bindings)) {
        const quint64 serial = b->editSerial();
        const ColumnDef* def = Schema::find(b->column());
        // Saved as a new row, the row's values go with what was typed.
        if ((serial == 0 && !m_savingAsNew) || !def || def->kind == ColumnKind::Counter)
            continue;
        const QString key = def->name.toLower();
        if (serial == 0 && !m_row.contains(key))
            continue;
        if (!latest.contains(key))
            order.append(key);
        Edit& e = latest[key];
        if (!e.def || serial > e.serial)
            e = {serial, def, b};
    }
    if (!save || latest.isEmpty()) {
        // A new row nobody typed into is not stored; refused edits are dropped.
        if (!save && !latest.isEmpty())
            showCurrent();
        m_new = false;
        return true;
    }

    // The row's own columns, and the pictures, which live in their table.
    QStringList cols;
    QStringList captions;
    QVariantList values;
    QList<QPair<const ColumnDef*, QByteArray>> pictures;
    for (const QString& key : std::as_const(order)) {
        const Edit& e = latest[key];
        int number = 0;
        QString text;
        const QVariant v = e.serial == 0 ? m_row.value(key)
                                         : toStored(*e.def, e.binding->editedValue(), &number,
                                                    &text, e.binding->caption());
        if (number != 0) {
            raiseError(number, text);
            return false;
        }
        if (e.def->kind == ColumnKind::Picture) {
            pictures.append({e.def, v.toByteArray()});
        } else {
            cols << Schema::quoted(e.def->name);
            captions << (e.binding ? e.binding->caption() : e.def->name);
            values << v;
        }
    }

    // A server that was lost is asked again first; until it answers the
    // typed values stay in the window.
    if (!reconnected(true))
        return false;
    if (!m_db.transaction()) {
        if (retryOnNewConnection())
            return again([&] { return commitPending(action); });
        raiseFailure(m_db.lastError(), true);
        return false;
    }
    qint64 id = m_new ? 0 : m_keys[m_pos];
    bool gone = false;
    QSqlError failure;
    bool changed = false;
    bool ok = writeRow(cols, values, &id, &gone, &failure, &changed) &&
              (gone || changed || writePictures(id, pictures, &failure));
    if (ok && changed) {
        // Another chair saved this patient since this window read it: what
        // was typed here is not written over it unseen. The user sees both
        // and chooses; without an answer the values stay in the controls.
        m_db.rollback();
        const int answer =
            raiseError(kErrChangedElsewhere, changedElsewhereText(id, cols, captions, values));
        if (answer == ErrOverwrite) {
            // Over the version the user was shown; a later one asks again.
            m_row.insert(QStringLiteral("versione"), m_versionFound);
            return commitPending(action);
        }
        if (answer == ErrDiscard) {
            for (FieldBinding* b : std::as_const(m_bindings))
                b->clearEdit();
            invalidateRow();
            showCurrent();
            return true;
        }
        return false;
    }
    if (gone) {
        // The row was deleted by another window or another program. Every
        // attempt says so, and the window's handler may answer with the
        // user's choice: the values as a new row, or dropped. Without an
        // answer they stay in the controls.
        m_db.rollback();
        const bool here = rowsDeletedHere().contains({m_db.databaseName(), id});
        const int answer = raiseError(
            kErrRowGone,
            QStringLiteral("La scheda di questo paziente è stata eliminata %1: i dati della "
                           "finestra non possono più essere salvati su di essa.")
                .arg(here ? QStringLiteral("da un'altra finestra di Dentarc")
                          : QStringLiteral("da un altro programma")));
        if (answer == ErrDiscard) {
            for (FieldBinding* b : std::as_const(m_bindings))
                b->clearEdit();
            rowsDeletedHere().insert({m_db.databaseName(), m_keys[m_pos]});
            m_deleted = true;
            return true;
        }
        if (answer == ErrSaveAsNew) {
            if (!m_readsWhole) {
                m_keys.remove(m_pos);
                m_pos = std::min(m_pos, int(m_keys.size()) - 1);
            }
            m_new = true;
            m_savingAsNew = true;
            const bool saved = commitPending(action);
            m_savingAsNew = false;
            return saved;
        }
        return false;
    }
    if (ok && !m_db.commit()) {
        failure = m_db.lastError();
        ok = false;
    }
    if (!ok) {
        m_db.rollback();
        // Nothing was written: on a server that restarted in between, the
        // whole save is made again on a new connection.
        if (retryOnNewConnection())
            return again([&] { return commitPending(action); });
        raiseFailure(failure, true);
        return false;
    }
    const qint64 newId = id;
    for (FieldBinding* b : std::as_const(m_bindings))
        b->clearEdit();
    notePendingChange();
    if (m_new) {
        m_new = false;
        rowsDeletedHere().remove({m_db.databaseName(), newId});
        if (m_keysSorted && !m_readsWhole && !m_keys.isEmpty() && newId < m_keys.last()) {
            const auto it = std::lower_bound(m_keys.begin(), m_keys.end(), newId);
            m_pos = int(it - m_keys.begin());
            m_keys.insert(m_pos, newId);
        } else {
            // A whole result keeps its rows in step with the keys: the new
            // row goes last.
            if (!m_keys.isEmpty() && newId < m_keys.last())
                m_keysSorted = false;
            m_keys.append(newId);
            m_pos = m_keys.size() - 1;
        }
        m_lastModified = newId;
    } else {
        m_lastModified = m_keys[m_pos];
    }
    invalidateRow();
    if (m_readsWhole)
        reloadResultRow(m_pos);
    return true;
}

// A row written through a set that holds a whole result is read again from
// the source, so that the result shows what is stored. A row that the source
// no longer yields keeps its ID alone.
void RecordSet::reloadResultRow(int position) {
    const int width = int(m_result.columns.size());
    const qint64 id = m_keys[position];
    Rows one;
    QSqlError error;
    QVariantList params = m_params;
    params << id;
    const bool found =
        Dialect::readRows(m_db,
                          QStringLiteral("SELECT * FROM %1 WHERE ID = ?").arg(sourceExpression()),
                          params, &one, &error) &&
        one.count == 1 && one.columns.size() == width;
    QVector<QVariant> values = found ? one.values : QVector<QVariant>(width);
    if (!found)
        values[m_result.columnIndex(QStringLiteral("ID"))] = id;
    if (position >= m_result.count) {
        m_result.values += values;
        ++m_result.count;
    } else {
        std::copy(values.cbegin(), values.cend(),
                  m_result.values.begin() + qsizetype(position) * width);
    }
}

bool RecordSet::commitForMove(int action) {
    m_lastError = 0;
    m_lastErrorText.clear();
    if (commitPending(action))
        return true;
    m_lastError = kErrCancelled;
    m_lastErrorText = QStringLiteral("Azione annullata: la riga corrente non è stata salvata.");
    return false;
}

void RecordSet::placeAt(int position) {
    m_new = false;
    m_deleted = false;
    m_pos = std::clamp(position, -1, int(m_keys.size()));
    invalidateRow();
    showCurrent();
    emit Reposition();
}

// Relative moves are computed after the pending row is saved, since saving a
// new row places the set on it.
bool RecordSet::MoveFirst() {
    if (!m_open || !commitForMove(ActionMoveFirst))
        return false;
    placeAt(m_keys.isEmpty() ? -1 : 0);
    return true;
}

bool RecordSet::MoveNext() {
    if (!m_open || !commitForMove(ActionMoveNext))
        return false;
    placeAt(m_deleted ? m_pos : m_pos + 1);
    return true;
}

bool RecordSet::MovePrevious() {
    if (!m_open || !commitForMove(ActionMovePrevious))
        return false;
    placeAt(m_pos - 1);
    return true;
}

bool RecordSet::MoveLast() {
    if (!m_open || !commitForMove(ActionMoveLast))
        return false;
    placeAt(m_keys.size() - 1);
    return true;
}

bool RecordSet::Seek(const QString& comparison, const QVariant& value) {
    m_noMatch = true;
    if (!m_open)
        return false;
    if (comparison.trimmed() != QLatin1String("=") ||
        (m_cursor == Cursor::Table &&
         m_index.compare(Schema::kPrimaryKey, Qt::CaseInsensitive) != 0)) {
        raiseError(kErrNoKey, QStringLiteral("Ricerca non possibile: indice o confronto non "
                                             "valido."));
        return false;
    }
    bool ok = false;
    const qint64 id = value.typeId() == QMetaType::QString
                          ? value.toString().trimmed().toLongLong(&ok)
                          : value.toLongLong(&ok);
    if (!commitForMove(ActionFind))
        return false;
    int at = ok ? indexOfKey(id) : -1;
    if (at < 0 && ok && m_cursor == Cursor::Table)
        at = adoptRowAddedElsewhere(id);
    if (at < 0) {
        // The set stays on its row, shown as stored.
        invalidateRow();
        showCurrent();
        return true;
    }
    m_noMatch = false;
    placeAt(at);
    return true;
}

// A table cursor sees the rows that other record sets added after it was
// opened, as the table itself does.
int RecordSet::adoptRowAddedElsewhere(qint64 id) {
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT 1 FROM %1 WHERE ID = ?").arg(writeTable()));
    q.addBindValue(id);
    if (!q.exec() || !q.next())
        return -1;
    const auto it = std::lower_bound(m_keys.begin(), m_keys.end(), id);
    const int at = int(it - m_keys.begin());
    m_keys.insert(at, id);
    if (at <= m_pos)
        ++m_pos;
    return at;
}

bool RecordSet::AddNew() {
    if (!m_open || !commitForMove(ActionAddNew))
        return false;
    m_new = true;
    m_deleted = false;
    m_row.clear();
    showCurrent();
    emit Reposition();
    return true;
}

bool RecordSet::Delete() {
    if (m_new) {
        m_new = false;
        invalidateRow();
        showCurrent();
        return true;
    }
    if (!hasCurrentRow()) {
        raiseError(kErrNoCurrentRow, QStringLiteral("Nessuna riga corrente da eliminare."));
        return false;
    }
    QSqlError failure;
    const auto settingsKey = settingsRowKey(&failure);
    if (!settingsKey) {
        raiseFailure(failure);
        return false;
    }
    if (*settingsKey == m_keys[m_pos]) {
        raiseError(kErrSettingsRow,
                   QStringLiteral("Questa scheda contiene le impostazioni dello studio "
                                  "(intestazione e coefficiente di conversione) e non può essere "
                                  "eliminata."));
        return false;
    }
    bool proceed = true;
    emit Validate(ActionDelete, &proceed);
    if (!proceed)
        return false;
    QSqlQuery q(m_db);
    if (!m_db.transaction()) {
        raiseFailure(m_db.lastError());
        return false;
    }
    // The patient's pictures go with the patient.
    bool ok =
        q.prepare(QStringLiteral("DELETE FROM %1 WHERE Paziente = ?").arg(Schema::kPictureTable));
    q.addBindValue(m_keys[m_pos]);
    ok = ok && q.exec() &&
         q.prepare(QStringLiteral("DELETE FROM %1 WHERE ID = ?").arg(writeTable()));
    q.addBindValue(m_keys[m_pos]);
    if (!ok || !q.exec() || !m_db.commit()) {
        const QSqlError e = q.lastError().isValid() ? q.lastError() : m_db.lastError();
        m_db.rollback();
        raiseFailure(e);
        return false;
    }
    if (m_readsWhole) {
        const qsizetype width = m_result.columns.size();
        m_result.values.remove(qsizetype(m_pos) * width, width);
        --m_result.count;
    }
    rowsDeletedHere().insert({m_db.databaseName(), m_keys[m_pos]});
    m_keys.remove(m_pos);
    m_deleted = true;
    m_row.clear();
    showCurrent();
    return true;
}

bool RecordSet::UpdateRecord() {
    if (!m_open || !commitPending(ActionUpdate))
        return false;
    invalidateRow();
    showCurrent();
    return true;
}

bool RecordSet::Close() {
    return commitPending(ActionClose);
}

QVariant RecordSet::Bookmark() const {
    return hasCurrentRow() ? QVariant(m_keys[m_pos]) : QVariant();
}

bool RecordSet::setBookmark(const QVariant& bookmark) {
    if (!m_open || !commitForMove(ActionBookmark))
        return false;
    const int at = bookmark.isNull() ? -1 : indexOfKey(bookmark.toLongLong());
    if (at < 0) {
        raiseError(3159, QStringLiteral("Segnalibro non valido."));
        return false;
    }
    placeAt(at);
    return true;
}
