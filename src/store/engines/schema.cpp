/*
 * Holds one list of column definitions for the patients' table and derives from it both the lookup
 * by name and the SQL that creates the table or adds a column. A name and a storage kind go in,
 * and the type comes out through the dialect of the engine asked for, so the list itself knows
 * nothing of SQLite or PostgreSQL. The functions only build text; running the statements, in the
 * order given, is the caller's part. The list and its index are built once, on first use, and then
 * shared.
 */
#include "schema.h"

#include <QHash>

#include "dialect.h"

namespace {

// The order of the calls below is the order of the columns in a new table. Names must differ by
// more than their case, since find() looks them up in lower case and SQL treats "Nome" and "nome"
// as one column.
QVector<ColumnDef> buildColumns() {
    QVector<ColumnDef> cols;
    auto add = [&cols](const QString& name, ColumnKind kind, int len = 0, int since = 1) {
        cols.append({name, kind, len, since});
    };
    // Gives every name the same kind and length and leaves `since` at 1, so a column brought by a
    // later version has to go through add().
    auto addAll = [&add](const QStringList& names, ColumnKind kind, int len = 0) {
        for (const QString& n : names)
            add(n, kind, len);
    };
    using K = ColumnKind;

    // Patient identity.
    add("ID", K::Counter);
    add("cognome", K::Text, 30);
    add("Nome", K::Text, 30);
    add("Maschile", K::YesNo);
    add("Femminile", K::YesNo);
    add("IndirIZZO", K::Text, 50);
    add("Telefono", K::Text, 20);
    add("Data di nascita", K::DateText);
    add("Data RX", K::DateText);
    add("Data tracciato", K::DateText);
    add("Operatore", K::Text, 20);

    // Clinical chart.
    addAll({"esanamngener", "esanamnstom"}, K::RichText);
    addAll({"ansia", "pregr"}, K::YesNo);
    add("esitorxmano", K::RichText);
    add("spee", K::Text, 50);
    addAll({"microd", "macrod", "asimm", "devlineamed", "cbant", "cbdx", "cbsx"}, K::YesNo);
    addAll({"clmoldx", "clmolsx", "clcandx"}, K::ListText, 50);
    addAll({"ipert", "ipot", "compet", "respor", "deglutat", "fonesi", "incoord", "click", "dolore",
            "aden", "disloc", "postlingbass", "precont", "limitaz", "ipermob"},
           K::YesNo);
    addAll({"posizrip", "occlabituale"}, K::Text, 50);
    addAll({"daapplteo", "sospteo", "inusoteo", "estreseg", "estrdaeseg"}, K::YesNo);
    addAll({"collab", "igiene", "motiv"}, K::ListText, 50);
    addAll({"tfsost", "tfdaatt"}, K::YesNo);
    add("leeway", K::Text, 50);
    addAll({"remember", "conclus", "Diario clinico", "Inf", "Piano di tratt"}, K::RichText);
    addAll({"Disg", "ganciocan", "ganprem", "cleat"}, K::YesNo);
    add("tipologia", K::RichText);
    addAll(
        {"Note1", "Note2", "note3", "note4", "Note5", "note6", "Note7", "n0te8", "note9", "note10"},
        K::Text, 50);
    add("conten", K::RichText);

    // Cephalometric landmark sheet.
    const QStringList landmarks = {"N",   "EN", "NM", "SNA", "A",  "LS",  "LI",  "B",
                                   "PM",  "PG", "GN", "ME",  "D",  "GO",  "XI",  "BA",
                                   "PC",  "DC", "PO", "S",   "PT", "OR",  "SNP", "PGC",
                                   "AIS", "IS", "II", "AII", "6S", "OCLP"};
    addAll(landmarks, K::Text, 50);
    // Each landmark has a second column with "Y" after its name: "N" gives "NY", "6S" gives "6SY".
    // A name added to the list above therefore brings two columns.
    for (const QString& l : landmarks)
        add(l + "Y", K::Text, 50);
    addAll({"cfx", "CCX", "OCLAX", "TmjX", "cfy", "CCY", "OCLAY", "TmjY"}, K::Text, 50);
    addAll({"prima", "seconda", "terza", "BL1_2", "BL1_3", "Ipermax", "Normomax", "Ipomax",
            "ipermand", "normomand", "ipomand"},
           K::YesNo);
    add("Eta", K::Text, 50);

    // Settings (used on the settings row only).
    addAll({"int1", "int2", "int3", "int4"}, K::Text, 255);
    add("Colore", K::Text, 20);
    addAll({"Taratura", "screen", "Fisso"}, K::Decimal);
    add("nomilunghi", K::YesNo);
    // The last argument is the schema version that brought the column: 2 here, 4 for the answers
    // below. SQLite's ADD COLUMN puts a new column at the end of an existing table, so an upgraded
    // archive does not have these in the position they hold here; statements should name their
    // columns rather than count them.
    add("CodiceNote", K::Text, 200, 2);
    // Answers that used to share a column with another answer.
    add("clcansx", K::ListText, 50, 4);
    add("incompet", K::YesNo, 0, 4);
    add("aperturarid", K::YesNo, 0, 4);
    add("aperturanorm", K::YesNo, 0, 4);
    add("aperturaaum", K::YesNo, 0, 4);

    // Pictures, after every other column.
    addAll({"DTfoto2", "DTfoto1", "DTfoto", "Disegno1", "Foto2", "TeleRX", "Foto3", "Sovrapp",
            "imm1", "Modgesso", "Imm3"},
           K::Picture);
    return cols;
}

QString sqlType(const ColumnDef& c, Dialect::Engine engine) {
    switch (c.kind) {
        case ColumnKind::Counter:
            return Dialect::counterType(engine);
        case ColumnKind::Text:
        case ColumnKind::ListText:
            // With a length of 30 this gives VARCHAR(30). PostgreSQL refuses a longer text, while
            // SQLite takes the length as a remark and stores the text whole.
            return c.maxLength > 0 ? QString("VARCHAR(%1)").arg(c.maxLength) : "TEXT";
        case ColumnKind::DateText:
            // PostgreSQL has a true date type here. SQLite has none, and keeps an ISO date such as
            // 1980-05-01 as text, because it does not read as a number.
            return "DATE";
        case ColumnKind::YesNo:
            return Dialect::yesNoType(engine);
        case ColumnKind::RichText:
            return "TEXT";
        case ColumnKind::Decimal:
            return Dialect::decimalType(engine);
        case ColumnKind::Picture:
            return Dialect::bytesType(engine);
    }
    // Reached only by a value outside the enumeration. The switch has no default, so that a
    // compiler can warn when a new kind is left out.
    return "TEXT";
}

}  // namespace

namespace Schema {

const QVector<ColumnDef>& columns() {
    static const QVector<ColumnDef> cols = buildColumns();
    return cols;
}

// Maps each lower-case name to its position: "COGNOME" and "cognome" both give 1, the second
// column. The pointer returned leads into the shared list, so it stays valid while the program
// runs and must not be deleted.
const ColumnDef* find(const QString& name) {
    static const QHash<QString, int> byName = [] {
        QHash<QString, int> h;
        const auto& cols = columns();
        for (int i = 0; i < cols.size(); ++i)
            h.insert(cols[i].name.toLower(), i);
        return h;
    }();
    const auto it = byName.constFind(name.toLower());
    return it == byName.constEnd() ? nullptr : &columns()[*it];
}

QString quoted(const QString& identifier) {
    // Lower case: SQLite finds a column whatever the case, PostgreSQL keeps
    // its names in lower case.
    QString s = identifier.toLower();
    // A quote inside the name is doubled, as SQL asks, so that it does not end the identifier
    // early: a"b becomes "a""b".
    s.replace('"', "\"\"");
    return '"' + s + '"';
}

// Undoes the quoting but not the lower case, so the result is fit for find() but may differ from
// the name as declared. A name without an opening quote comes back unchanged.
QString unquoted(const QString& quotedIdentifier) {
    if (!quotedIdentifier.startsWith(QLatin1Char('"')))
        return quotedIdentifier;
    QString s = quotedIdentifier.mid(1, quotedIdentifier.size() - 2);
    return s.replace(QStringLiteral("\"\""), QStringLiteral("\""));
}

QString addColumnStatement(const ColumnDef& column) {
    return QString("ALTER TABLE %1 ADD COLUMN \"%2\" %3")
        .arg(kTable, column.name, sqlType(column, Dialect::Engine::SQLite));
}

// Takes every row, and must run only once, after the new columns exist. With clmoldx "I" and
// clmolsx "II", the row ends with clcansx "II" and clmolsx "I"; a second run would put "I" into
// clcansx too and lose the "II".
QString splitAnswersStatement() {
    // One statement: every right-hand side is the row's value before it.
    return QString(
               "UPDATE %1 SET clcansx = clmolsx, clmolsx = clmoldx, incompet = compet, "
               "aperturarid = inusoteo, aperturanorm = sospteo, aperturaaum = daapplteo")
        .arg(kTable);
}

// Finestra is the key, so each value of it has one row at most. Paziente may be NULL and refers to
// no table, so deleting a patient leaves the row in place.
QString recoveryTableStatement() {
    return QString(
               "CREATE TABLE IF NOT EXISTS %1 (\n"
               "  Finestra VARCHAR(100) NOT NULL PRIMARY KEY,\n"
               "  Paziente INTEGER,\n"
               "  Nome VARCHAR(100),\n"
               "  Valori TEXT NOT NULL,\n"
               "  Quando VARCHAR(30) NOT NULL\n"
               ")")
        .arg(kRecoveryTable);
}

// The key allows one picture for each patient and column, and a missing picture is a missing row,
// since Dati cannot be NULL. Deleting a patient deletes the pictures too, which in SQLite happens
// only on a connection that enforces foreign keys.
QString pictureTableStatement(Dialect::Engine engine) {
    return QString(
               "CREATE TABLE IF NOT EXISTS %1 (\n"
               "  Paziente %3 NOT NULL REFERENCES %2 (ID) ON DELETE CASCADE,\n"
               "  Colonna VARCHAR(20) NOT NULL,\n"
               "  Dati %4 NOT NULL,\n"
               "  PRIMARY KEY (Paziente, Colonna)\n"
               ")")
        .arg(kPictureTable, kTable, engine == Dialect::Engine::PostgreSQL ? "BIGINT" : "INTEGER",
             Dialect::bytesType(engine));
}

QStringList createStatements(Dialect::Engine engine) {
    QStringList defs;
    for (const ColumnDef& c : columns()) {
        QString name = Dialect::declaredName(c.name, engine);
        // quoted() would not do here: it turns the name to lower case, while the table has to
        // carry the name as the dialect declares it.
        name.replace('"', "\"\"");
        defs << '"' + name + "\" " + sqlType(c, engine);
    }
    // The patients' table comes first because the index, the view and the pictures' foreign key
    // refer to it. The first three statements have no IF NOT EXISTS and fail where their object is
    // already there, so the list is for a new archive.
    return QStringList{
               QString("CREATE TABLE %1 (\n  %2\n)").arg(kTable, defs.join(",\n  ")),
               QString("CREATE UNIQUE INDEX %1 ON %2 (ID)").arg(kPrimaryKey, kTable),
               QString("CREATE VIEW %1 AS SELECT ID, cognome AS Cognome, Nome, "
                       "\"%3\", Telefono FROM %2")
                   .arg(kPatientView, kTable,
                        Dialect::declaredName(QStringLiteral("Data di nascita"), engine)),
               pictureTableStatement(engine),
               recoveryTableStatement(),
           } +
           Dialect::supportIndexes(engine);
}

}  // namespace Schema
