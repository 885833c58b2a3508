#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include "dialect.h"

// Storage kinds of the columns of Pazienti.
enum class ColumnKind {
    Counter,   // INTEGER PRIMARY KEY AUTOINCREMENT
    Text,      // plain text, with a maximum length when maxLength > 0
    DateText,  // typed as text, stored as an ISO date (or NULL), shown dd/MM/yyyy
    YesNo,     // 0/1
    ListText,  // text chosen from a drop-down list or typed
    RichText,  // formatted text of a rich-text box
    Decimal,   // decimal number
    Picture,   // the bytes of an image file
};

struct ColumnDef {
    QString name;
    ColumnKind kind;
    int maxLength = 0;  // 0: no limit
    int since = 1;      // the schema version that brought the column
};

namespace Schema {

inline const QString kTable = QStringLiteral("Pazienti");
inline const QString kPrimaryKey = QStringLiteral("PrimaryKey");
inline const QString kPatientView = QStringLiteral("IDFirst");
// The pictures of the patients, one row per picture column that holds one:
// kept apart from the patient's row so that writing a note or a name never
// rewrites megabytes of pictures. Older archives keep pictures in the picture
// columns of Pazienti; those are still read when the table has none.
inline const QString kPictureTable = QStringLiteral("Immagini");
// The typed values not yet saved, kept while the program runs (Recovery).
inline const QString kRecoveryTable = QStringLiteral("Recupero");

// Marks a file as a Dentarc database (PRAGMA application_id: "DTAR").
constexpr int kApplicationId = 0x44544152;
// 2: the hash of the payment notes' access code on the settings row.
// 3: the pictures' own table.
// 4: the recovery table; a column of its own for each answer of the chart that used to share
// one: the canine class Sx, "Incompetenti", the three "Apertura orale".
// 5: the history of the changes (Storia).
constexpr int kSchemaVersion = 5;

// Every column of Pazienti, in storage order: the pictures come last so that
// reading a patient's identity never walks picture data.
const QVector<ColumnDef>& columns();

// The column whose name matches without regard to case, or nullptr.
const ColumnDef* find(const QString& name);

// The SQL statements that create the table, its index and the view.
QStringList createStatements(Dialect::Engine engine = Dialect::Engine::SQLite);
// The statement that adds a column brought by a later version to an older
// archive.
QString addColumnStatement(const ColumnDef& column);
// Fills the columns of version 4 in an archive that has just gained them, so
// that every answer shows what it showed before: the molar class Sx was kept
// in the molar Dx column and the canine class Sx in the molar Sx column;
// "Incompetenti" was "Competenti", "Apertura orale" was "Dimensione
// verticale".
QString splitAnswersStatement();
// The statement that makes the recovery table where it is missing.
QString recoveryTableStatement();
// The statement that makes the pictures' table where it is missing.
QString pictureTableStatement(Dialect::Engine engine = Dialect::Engine::SQLite);

// Quotes an identifier for SQL ("Data di nascita" has blanks).
QString quoted(const QString& identifier);
// The identifier a quoted one names (as quoted() wrote it: in lower case).
QString unquoted(const QString& quotedIdentifier);

}  // namespace Schema
