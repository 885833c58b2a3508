// The steps of a save, each alone: the edits of the bound controls made
// into a row change, the fields of a refused save that both chairs changed,
// the history of the user's answer, and the place of a new row's key.

#include <QtTest>

#include "historytexts.h"
#include "regional.h"
#include "savesteps.h"
#include "schema.h"

namespace {

// A bound control as the steps see it: its column, its value as shown and
// the serial of its last edit (0: nothing typed).
class FakeBinding : public FieldBinding {
public:
    FakeBinding(const QString& column, const QVariant& value, quint64 serial,
                const QString& caption = {})
        : m_column(column), m_value(value), m_serial(serial), m_caption(caption) {}
    QString column() const override { return m_column; }
    QString caption() const override { return m_caption.isEmpty() ? m_column : m_caption; }
    void showRow() override {}
    QVariant editedValue() const override { return m_value; }
    quint64 editSerial() const override { return m_serial; }
    void clearEdit() override { m_serial = 0; }

private:
    QString m_column;
    QVariant m_value;
    quint64 m_serial;
    QString m_caption;
};

struct Typed {
    QString column;
    QVariant value;
    quint64 serial;
};

using Row = QHash<QString, QVariant>;

// A change as one line: "column=value; ..." then "+picture" for each
// picture; the names in lower case, as the archive compares them.
QString described(const RowChange& change) {
    QStringList parts;
    for (int i = 0; i < change.columns.size(); ++i)
        parts << Schema::unquoted(change.columns[i]).toLower() + "=" + change.values[i].toString();
    for (const auto& picture : change.pictures)
        parts << "+" + picture.first->name.toLower() + "(" +
                     QString::number(picture.second.size()) + ")";
    return (change.isNew ? "new: " : "") + parts.join("; ");
}

}  // namespace

Q_DECLARE_METATYPE(QList<Typed>)
Q_DECLARE_METATYPE(Row)

class TestSaveSteps : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Regional::applyItalian(); }
    void changeFromEdits_data();
    void changeFromEdits();
    void conflicts_data();
    void conflicts();
    void settledAnswer();
    void newKeyPlaced_data();
    void newKeyPlaced();
};

void TestSaveSteps::changeFromEdits_data() {
    QTest::addColumn<QList<Typed>>("typed");
    QTest::addColumn<Row>("row");
    QTest::addColumn<bool>("isNew");
    QTest::addColumn<Row>("known");       // of a row gone elsewhere, saved as new
    QTest::addColumn<QString>("change");  // "-": nothing to save; "!N": refused with N
    const Row read{{"cognome", "Rossi"}, {"nome", "Mario"}, {"telefono", "06 1"}};
    QTest::newRow("typed") << QList<Typed>{{"cognome", "Bianchi", 3}, {"Nome", "Mario", 0}} << read
                           << false << Row() << "cognome=Bianchi";
    QTest::newRow("unchanged") << QList<Typed>{{"cognome", "Rossi", 0}} << read << false << Row()
                               << "-";
    QTest::newRow("typed back") << QList<Typed>{{"cognome", "Rossi", 4}} << read << false << Row()
                                << "cognome=Rossi";
    QTest::newRow("latest of two controls")
        << QList<Typed>{{"cognome", "Verdi", 9}, {"Cognome", "Neri", 7}} << read << false << Row()
        << "cognome=Verdi";
    QTest::newRow("date stored as ISO") << QList<Typed>{{"Data di nascita", "3 1 90", 2}} << Row()
                                        << false << Row() << "data di nascita=1990-01-03";
    QTest::newRow("date refused") << QList<Typed>{{"Data di nascita", "31 2 90", 2}} << Row()
                                  << false << Row() << "!3421";
    QTest::newRow("picture") << QList<Typed>{{"Disegno1", QByteArray("PNG!"), 5}} << read << false
                             << Row() << "+disegno1(4)";
    QTest::newRow("picture removed")
        << QList<Typed>{{"Disegno1", QByteArray(), 5}} << read << false << Row() << "+disegno1(0)";
    QTest::newRow("new row") << QList<Typed>{{"cognome", "Gialli", 1}, {"ID", "", 2}} << Row()
                             << true << Row() << "new: cognome=Gialli";
    // Saved as new in place of a row deleted elsewhere: what the window
    // read goes with what was typed, and what the program read of the row
    // in other windows too.
    QTest::newRow("row gone, saved as new")
        << QList<Typed>{{"Nome", "Maria", 6}, {"cognome", "Rossi", 0}} << read << true
        << Row{{"telefono", "06 1"}, {"nome", "Mario"}}
        << "new: telefono=06 1; nome=Maria; cognome=Rossi";
}

void TestSaveSteps::changeFromEdits() {
    QFETCH(QList<Typed>, typed);
    QFETCH(Row, row);
    QFETCH(bool, isNew);
    QFETCH(Row, known);
    QFETCH(QString, change);
    std::vector<std::unique_ptr<FakeBinding>> owned;
    QVector<FieldBinding*> bindings;
    for (const Typed& t : typed) {
        owned.push_back(std::make_unique<FakeBinding>(t.column, t.value, t.serial));
        bindings << owned.back().get();
    }
    const bool wholeRow = !known.isEmpty();
    Values::Refusal refusal;
    const auto made =
        SaveSteps::changeFromEdits({bindings, row, isNew, wholeRow, &known}, &refusal);
    if (change.startsWith('!')) {
        QVERIFY(!made);
        QCOMPARE(refusal.number, change.mid(1).toInt());
        QVERIFY(!refusal.text.isEmpty());
        return;
    }
    QCOMPARE(refusal.number, 0);
    QCOMPARE(made ? described(*made) : QString("-"), change);
    QCOMPARE(SaveSteps::hasEdits({bindings, row, isNew, wholeRow, &known}), change != "-");
}

void TestSaveSteps::conflicts_data() {
    // The change typed here, what this window read, and what the other chair
    // left; the fields asked about and those that take the other chair's
    // value (typed back to what was read).
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QVariantList>("here");
    QTest::addColumn<QVariantList>("read");
    QTest::addColumn<QVariantList>("there");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QStringList>("theirsStand");
    const QStringList two{"Nome", "Telefono"};
    QTest::newRow("one field in common")
        << two << QVariantList{"Dora", "06 111"} << QVariantList{"Anna", "06 000"}
        << QVariantList{"Anna", "06 222"} << QStringList{"Telefono"} << QStringList();
    QTest::newRow("two fields in common")
        << two << QVariantList{"Dora", "06 111"} << QVariantList{"Anna", "06 000"}
        << QVariantList{"Demetra", "06 222"} << two << QStringList();
    QTest::newRow("none in common")
        << two << QVariantList{"Dora", "06 111"} << QVariantList{"Anna", "06 000"}
        << QVariantList{"Anna", "06 000"} << QStringList() << QStringList();
    QTest::newRow("same value both sides")
        << two << QVariantList{"Dora", "06 111"} << QVariantList{"Anna", "06 000"}
        << QVariantList{"Dora", "06 111"} << QStringList() << QStringList();
    QTest::newRow("typed back") << two << QVariantList{"Anna", "06 111"}
                                << QVariantList{"Anna", "06 000"}
                                << QVariantList{"Demetra", "06 222"} << QStringList{"Telefono"}
                                << QStringList{"Nome"};
    QTest::newRow("dates as shown") << QStringList{"Data di nascita"} << QVariantList{"1980-03-03"}
                                    << QVariantList{"1970-01-01"} << QVariantList{"1975-03-03"}
                                    << QStringList{"Data di nascita"} << QStringList();
}

void TestSaveSteps::conflicts() {
    QFETCH(QStringList, columns);
    QFETCH(QVariantList, here);
    QFETCH(QVariantList, read);
    QFETCH(QVariantList, there);
    QFETCH(QStringList, asked);
    QFETCH(QStringList, theirsStand);
    RowChange change;
    change.id = 7;
    Row row;
    for (int i = 0; i < columns.size(); ++i) {
        change.columns << Schema::quoted(Schema::find(columns[i])->name);
        change.captions << columns[i] + ":";
        change.values << here[i];
        row.insert(Schema::find(columns[i])->name.toLower(), read[i]);
    }
    const auto lower = [](QStringList names) {
        for (QString& n : names)
            n = n.toLower();
        return names;
    };
    const SaveSteps::Conflicts found = SaveSteps::findConflicts(change, there, row, true);
    QCOMPARE(lower(found.columns), lower(asked));
    QCOMPARE(lower(found.unchangedHere), lower(theirsStand));
    QCOMPARE(found.shown.size(), asked.size());
    if (QTest::currentDataTag() == QByteArray("dates as shown")) {
        QCOMPARE(found.shown[0].here, QString("03/03/1980"));
        QCOMPARE(found.shown[0].there, QString("03/03/1975"));
    }
    // A picture changed here is always asked about.
    change.pictures.append({Schema::find("Disegno1"), QByteArray("x")});
    const SaveSteps::Conflicts withPicture = SaveSteps::findConflicts(change, there, row, true);
    QCOMPARE(lower(withPicture.columns), lower(asked + QStringList{"Disegno1"}));
    QVERIFY(withPicture.shown.last().picture);
}

// The answer to a conflict on two fields, one kept from here and one from
// the other chair: both values and the choice go to the history, and the
// field given up is no longer written.
void TestSaveSteps::settledAnswer() {
    RowChange change;
    change.columns << Schema::quoted("Nome") << Schema::quoted("Telefono");
    change.captions << "Nome:"
                    << "Telefono:";
    change.values << "Dora"
                  << "06 111";
    const QVariantList theirs{"Demetra", "06 222"};
    QStringList givenUp;
    const auto entries =
        SaveSteps::settle(change, theirs, {"Nome", "Telefono"}, false, {true, false}, &givenUp);
    QCOMPARE(givenUp, QStringList{"Telefono"});
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0].kind, History::Kind::Conflict);
    QCOMPARE(entries[0].before.toString(), QString("Demetra"));
    QCOMPARE(entries[0].after.toString(), QString("Dora"));
    QCOMPARE(entries[0].note, History::kKeptHere);
    QCOMPARE(entries[1].caption, QString("Telefono:"));
    QCOMPARE(entries[1].note, History::kKeptThere);
    // The history's line names the value kept, whichever chair's it is.
    QCOMPARE(History::summary(entries[0]),
             QString("Nome: salvato anche da un'altra postazione, tenuto il valore di questa "
                     "postazione: «Dora» (scartato «Demetra»)"));
    QCOMPARE(History::summary(entries[1]),
             QString("Telefono: salvato anche da un'altra postazione, tenuto il valore "
                     "dell'altra postazione: «06 222» (scartato «06 111»)"));
    // Overwrite keeps every value typed here.
    givenUp.clear();
    const auto all = SaveSteps::settle(change, theirs, {"Nome", "Telefono"}, true, {}, &givenUp);
    QVERIFY(givenUp.isEmpty());
    QCOMPARE(all[1].note, History::kKeptHere);
}

void TestSaveSteps::newKeyPlaced_data() {
    QTest::addColumn<QVector<qint64>>("keys");
    QTest::addColumn<bool>("appendOnly");
    QTest::addColumn<qint64>("id");
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("sortedAfter");
    QTest::newRow("after the last") << QVector<qint64>{1, 2, 5} << false << qint64(9) << 3 << true;
    QTest::newRow("in a gap") << QVector<qint64>{1, 2, 5} << false << qint64(3) << 2 << true;
    QTest::newRow("empty") << QVector<qint64>{} << false << qint64(4) << 0 << true;
    QTest::newRow("whole result: last")
        << QVector<qint64>{1, 2, 5} << true << qint64(3) << 3 << false;
}

void TestSaveSteps::newKeyPlaced() {
    QFETCH(QVector<qint64>, keys);
    QFETCH(bool, appendOnly);
    QFETCH(qint64, id);
    QFETCH(int, position);
    QFETCH(bool, sortedAfter);
    bool sorted = true;
    QCOMPARE(SaveSteps::placeNewKey(&keys, &sorted, appendOnly, id), position);
    QCOMPARE(keys.value(position), id);
    QCOMPARE(sorted, sortedAfter);
}

QTEST_MAIN(TestSaveSteps)
#include "tst_savesteps.moc"
