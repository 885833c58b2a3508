#include "database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <atomic>

#include "accesscode.h"
#include "dialect.h"
#include "schema.h"

namespace {

Database* g_current = nullptr;

QString nextConnectionName() {
    static std::atomic<int> counter{0};
    return QStringLiteral("dentarc-%1").arg(++counter);
}

bool execAll(QSqlDatabase& db, const QStringList& statements, QString* error) {
    for (const QString& s : statements) {
        QSqlQuery q(db);
        if (!q.exec(s)) {
            *error = Database::describe(q.lastError());
            return false;
        }
    }
    return true;
}

bool insertDemoPatient(QSqlDatabase& db, QString* error) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral(
        "INSERT INTO Pazienti (ID, cognome, Nome, Maschile, Femminile, IndirIZZO, Telefono, "
        "\"Data di nascita\", \"Data RX\", \"Data tracciato\", Operatore, "
        "int1, int2, int3, int4, Colore, Taratura, screen, Fisso, nomilunghi, CodiceNote) "
        "VALUES (1, 'Paziente', 'Demo', 0, 1, 'Via dei Mille 12, Roma', '06 5550123', "
        "'1968-04-21', '2026-03-02', '2026-03-09', 'Dott. Rossi', "
        "'Studio dentistico', 'Dott. Mario Rossi - Odontoiatra', 'Via dei Mille 12', "
        "'00185 Roma - Tel. 06 5550123', NULL, 0.478, 0.264583, 0.478, 0, ?)"));
    q.addBindValue(AccessCode::hash(AccessCode::defaultCode()));
    if (!q.exec()) {
        *error = Database::describe(q.lastError());
        return false;
    }
    // The sample radiograph is the demonstration patient's first image, so
    // that the first steps with the program can be tried on it.
    QFile sample(QStringLiteral(":/samples/opt_sample.jpg"));
    if (!sample.open(QIODevice::ReadOnly))
        return true;
    q.prepare(QStringLiteral("UPDATE Pazienti SET Note1 = ? WHERE ID = 1"));
    q.addBindValue(QStringLiteral("OPT di prova, 200 dpi: repere di 10 mm"));
    if (!q.exec()) {
        *error = Database::describe(q.lastError());
        return false;
    }
    q.prepare(QStringLiteral("INSERT INTO %1 (Paziente, Colonna, Dati) VALUES (1, 'Disegno1', ?)")
                  .arg(Schema::kPictureTable));
    q.addBindValue(sample.readAll());
    if (!q.exec()) {
        *error = Database::describe(q.lastError());
        return false;
    }
    return true;
}

}  // namespace

// The store's resources live in a static library: register them explicitly.
static void initStoreResources() {
    Q_INIT_RESOURCE(store);
}

Database::Database() : m_connectionName(nextConnectionName()) {
    initStoreResources();
}

Database::~Database() {
    close();
    if (g_current == this)
        g_current = nullptr;
}

QString Database::defaultPath() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).filePath(QStringLiteral("Dentarc/Dentarc.db"));
}

Database* Database::current() {
    return g_current;
}
void Database::setCurrent(Database* db) {
    g_current = db;
}

bool Database::isOpen() const {
    return QSqlDatabase::contains(m_connectionName) &&
           QSqlDatabase::database(m_connectionName, false).isOpen();
}

QSqlDatabase Database::connection() const {
    return QSqlDatabase::database(m_connectionName, false);
}

void Database::close() {
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

bool Database::open(const QString& path, QString* errorMessage) {
    close();
    m_path = QFileInfo(path).absoluteFilePath();
    QString error;
    const bool ok =
        QFileInfo::exists(m_path) ? openExisting(m_path, &error) : createNew(m_path, &error);
    if (!ok) {
        close();
        if (errorMessage)
            *errorMessage = error;
    }
    return ok;
}

// The new database is built in a side file and moved into place only when it
// is complete, so an interrupted first start never leaves a half-made file
// where the patients' archive is expected.
bool Database::createNew(const QString& path, QString* errorMessage) {
    const QFileInfo info(path);
    QDir dir = info.absoluteDir();
    if (!dir.exists() && !QDir().mkpath(dir.absolutePath())) {
        *errorMessage = QStringLiteral(
                            "Impossibile creare la cartella \"%1\" per l'archivio dei "
                            "pazienti.")
                            .arg(QDir::toNativeSeparators(dir.absolutePath()));
        return false;
    }
    const QString side = path + QStringLiteral(".new");
    QFile::remove(side);
    QFile::remove(side + QStringLiteral("-journal"));
    {
        QFile f(side);
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                    QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            *errorMessage = QStringLiteral("Impossibile creare l'archivio dei pazienti \"%1\": %2")
                                .arg(QDir::toNativeSeparators(path), f.errorString());
            return false;
        }
    }
    QString error;
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
        db.setDatabaseName(side);
        if (!db.open()) {
            error = describe(db.lastError());
        } else {
            ok = execAll(db,
                         {QStringLiteral("PRAGMA application_id = %1").arg(Schema::kApplicationId),
                          QStringLiteral("PRAGMA user_version = %1").arg(Schema::kSchemaVersion)},
                         &error) &&
                 db.transaction() && execAll(db, Schema::createStatements(), &error) &&
                 insertDemoPatient(db, &error);
            if (ok && !db.commit()) {
                error = describe(db.lastError());
                ok = false;
            }
            if (!ok)
                db.rollback();
        }
    }
    close();
    if (ok && !QFile::rename(side, path)) {
        error = QStringLiteral("impossibile spostare il file al suo posto");
        ok = false;
    }
    if (!ok) {
        QFile::remove(side);
        *errorMessage = QStringLiteral("Impossibile creare l'archivio dei pazienti \"%1\": %2")
                            .arg(QDir::toNativeSeparators(path), error);
        return false;
    }
    return openExisting(path, errorMessage);
}

// Brings an archive of an earlier version up to date in one transaction: the
// columns it lacks, the pictures' table, and the default access code on the
// settings row. The pictures it holds stay where they are.
bool Database::upgrade(QSqlDatabase& db, const QList<const ColumnDef*>& missing,
                       QString* errorMessage) {
    if (!db.transaction()) {
        *errorMessage = describe(db.lastError());
        return false;
    }
    QSqlQuery q(db);
    bool ok = true;
    for (const ColumnDef* c : missing)
        ok = ok && q.exec(Schema::addColumnStatement(*c));
    ok = ok && q.exec(Schema::pictureTableStatement());
    if (ok) {
        q.prepare(
            QStringLiteral("UPDATE Pazienti SET CodiceNote = ? WHERE CodiceNote IS NULL "
                           "AND ID = (SELECT MIN(ID) FROM Pazienti)"));
        q.addBindValue(AccessCode::hash(AccessCode::defaultCode()));
        ok = q.exec();
    }
    ok = ok && q.exec(QStringLiteral("PRAGMA user_version = %1").arg(Schema::kSchemaVersion));
    if (!ok || !db.commit()) {
        *errorMessage = describe(q.lastError().isValid() ? q.lastError() : db.lastError());
        db.rollback();
        return false;
    }
    return true;
}

bool Database::openExisting(const QString& path, QString* errorMessage) {
    const QString shown = QDir::toNativeSeparators(path);
    const QString untouched = QStringLiteral(" Il file non è stato modificato.");
    QFile f(path);
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly)) {
        *errorMessage = QStringLiteral("Impossibile aprire l'archivio dei pazienti \"%1\": %2.")
                            .arg(shown, f.errorString()) +
                        untouched;
        return false;
    }
    const QByteArray header = f.read(16);
    f.close();
    if (header != QByteArray("SQLite format 3\0", 16)) {
        *errorMessage =
            QStringLiteral("Il file \"%1\" non è un archivio dei pazienti di Dentarc.").arg(shown) +
            untouched;
        return false;
    }

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.setDatabaseName(path);
    if (!db.open()) {
        *errorMessage = QStringLiteral("Impossibile aprire l'archivio dei pazienti \"%1\": %2.")
                            .arg(shown, describe(db.lastError())) +
                        untouched;
        return false;
    }
    Dialect::configure(db);
    const QString damaged =
        QStringLiteral("L'archivio dei pazienti \"%1\" è danneggiato (%2).") + untouched +
        QStringLiteral(" Ripristinare una copia di sicurezza o rivolgersi all'assistenza.");

    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA application_id")) || !q.next()) {
        *errorMessage = damaged.arg(shown, describe(q.lastError()));
        return false;
    }
    if (q.value(0).toInt() != Schema::kApplicationId) {
        *errorMessage =
            QStringLiteral("Il file \"%1\" non è un archivio dei pazienti di Dentarc.").arg(shown) +
            untouched;
        return false;
    }
    if (!q.exec(QStringLiteral("PRAGMA table_info(Pazienti)"))) {
        *errorMessage = damaged.arg(shown, describe(q.lastError()));
        return false;
    }
    QSet<QString> present;
    while (q.next())
        present.insert(q.value(1).toString().toLower());
    QList<const ColumnDef*> later;
    for (const ColumnDef& c : Schema::columns()) {
        if (present.contains(c.name.toLower()))
            continue;
        if (c.since == 1) {
            *errorMessage =
                damaged.arg(shown, QStringLiteral("manca la colonna \"%1\"").arg(c.name));
            return false;
        }
        later << &c;
    }
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) {
        *errorMessage = damaged.arg(shown, describe(q.lastError()));
        return false;
    }
    const bool older = q.value(0).toInt() < Schema::kSchemaVersion || !later.isEmpty();
    q.finish();
    if (older && !upgrade(db, later, errorMessage)) {
        *errorMessage = QStringLiteral(
                            "Impossibile aggiornare l'archivio dei pazienti \"%1\" "
                            "alla nuova versione del programma: %2.")
                            .arg(shown, *errorMessage) +
                        untouched;
        return false;
    }
    // Reading the last page of the table finds a truncated or garbled file
    // now rather than in the middle of the work.
    if (!q.exec(QStringLiteral("SELECT max(ID), count(*) FROM Pazienti")) || !q.next()) {
        *errorMessage = damaged.arg(shown, describe(q.lastError()));
        return false;
    }
    // Archives made by earlier versions get the indexes of the searches; an
    // archive that cannot take them is still used, its searches are slower.
    for (const QString& statement : Dialect::supportIndexes())
        q.exec(statement);
    return true;
}

qint64 Database::pagesRead() const {
    return Dialect::pagesRead(connection());
}

qint64 Database::pagesWritten() const {
    return Dialect::pagesWritten(connection());
}

void Database::dropCache() {
    Dialect::dropCache(connection());
}

int Database::errorNumber(const QSqlError& error) {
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
        case F::Other:
            break;
    }
    return 3146;
}

QString Database::describe(const QSqlError& error) {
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
        case F::Other:
            break;
    }
    const QString native = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    return QStringLiteral("Errore dell'archivio: %1").arg(native);
}
