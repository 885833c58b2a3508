// Saves patients in a loop through the program's record set, as fast as it
// can, and says on its standard output each save that returned done:
//
//   A n    a new patient "Salvataggio TAG n" was added
//   U n    the note of patient 1 now reads "TAG n"
//
// A test kills it at random moments and checks that every save it said
// done is in the file.
//
//   dentarc_savehammer DATABASE TAG

#include <QCoreApplication>
#include <cstdio>

#include "database.h"
#include "recordset.h"

namespace {

// A control that holds a value typed by the program.
class Value : public FieldBinding {
public:
    explicit Value(const QString& column) : m_column(column) {}
    QString column() const override { return m_column; }
    void showRow() override { m_serial = 0; }
    QVariant editedValue() const override { return m_value; }
    quint64 editSerial() const override { return m_serial; }
    void clearEdit() override { m_serial = 0; }
    void type(const QVariant& value) {
        m_value = value;
        m_serial = nextEditSerial();
    }

private:
    QString m_column;
    QVariant m_value;
    quint64 m_serial = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QString tag = QString::fromLocal8Bit(argv[2]);
    Database db;
    QString error;
    if (!db.open(QString::fromLocal8Bit(argv[1]), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    RecordSet added(db, RecordSet::Cursor::Table, QStringLiteral("Pazienti"));
    Value surname(QStringLiteral("cognome"));
    Value notes(QStringLiteral("Diario clinico"));
    added.bind(&surname);
    added.bind(&notes);
    RecordSet first(db, RecordSet::Cursor::Table, QStringLiteral("Pazienti"));
    Value note(QStringLiteral("Note2"));
    first.bind(&note);
    db.session().setErrorReporter([](int number, const QString& description) {
        std::fprintf(stderr, "%d %s\n", number, qPrintable(description));
    });
    if (!added.Refresh() || !first.Refresh())
        return 1;
    const QString filler = QStringLiteral("Anamnesi ").repeated(200);
    for (int n = 1;; ++n) {
        if (!added.AddNew())
            return 1;
        surname.type(QStringLiteral("Salvataggio %1 %2").arg(tag).arg(n));
        notes.type(filler + QString::number(n));
        if (!added.UpdateRecord())
            return 1;
        std::printf("A %d\n", n);
        std::fflush(stdout);
        note.type(QStringLiteral("%1 %2").arg(tag).arg(n));
        if (!first.UpdateRecord())
            return 1;
        std::printf("U %d\n", n);
        std::fflush(stdout);
    }
}
