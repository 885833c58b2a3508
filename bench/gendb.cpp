// Builds a Dentarc database of N patients for the benchmarks: names, dates,
// and for a share of them two pictures of 2 to 5 MB.
//
//   dentarc_gendb FILE [patients=100000] [with_pictures=200]

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <cstdio>

#include "database.h"

namespace {

// Sixty surnames of an Italian practice, apostrophes and accents among them;
// each is followed by a number so that the surnames are many and varied.
const char* kSurnames[] = {
    "Rossi",     "Russo",    "Ferrari",    "Esposito",   "Bianchi",    "Romano",     "Colombo",
    "Ricci",     "Marino",   "Greco",      "Bruno",      "Gallo",      "Conti",      "De Luca",
    "Costa",     "Giordano", "Mancini",    "Rizzo",      "Lombardi",   "Moretti",    "Barbieri",
    "Fontana",   "Santoro",  "Mariani",    "Rinaldi",    "Caruso",     "Ferrara",    "Galli",
    "Martini",   "Leone",    "Longo",      "Gentile",    "Martinelli", "Vitale",     "Lombardo",
    "Serra",     "Coppola",  "De Santis",  "D'Angelo",   "Marchetti",  "Parisi",     "Villa",
    "Conte",     "Ferraro",  "Ferri",      "Fabbri",     "Bianco",     "Marini",     "Grasso",
    "Valentini", "Messina",  "Sala",       "De Angelis", "Gatti",      "Pellegrini", "Palumbo",
    "Sanna",     "Farina",   "Dell'Acqua", "Niccolò"};
constexpr int kSurnameCount = int(sizeof kSurnames / sizeof *kSurnames);
const char* kNames[] = {"Marco", "Giulia", "Luca",  "Sara",   "Andrea", "Chiara", "Matteo",
                        "Anna",  "Paolo",  "Elena", "Davide", "Marta",  "Simone", "Laura"};

QByteArray picture(QRandomGenerator& rng) {
    const int size = 2 * 1024 * 1024 + int(rng.bounded(3 * 1024 * 1024));
    QByteArray bytes(size, Qt::Uninitialized);
    rng.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    // JPEG start and end markers around the noise.
    bytes[0] = char(0xFF);
    bytes[1] = char(0xD8);
    bytes[size - 2] = char(0xFF);
    bytes[size - 1] = char(0xD9);
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: dentarc_gendb FILE [patients] [with_pictures]\n");
        return 2;
    }
    const QString path = args[1];
    const int patients = args.size() > 2 ? args[2].toInt() : 100000;
    const int withPictures = args.size() > 3 ? args[3].toInt() : 200;
    QFile::remove(path);

    Database db;
    QString error;
    if (!db.open(path, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    QSqlDatabase c = db.connection();
    QRandomGenerator rng(20261212);
    QSqlQuery q(c);
    q.exec("PRAGMA journal_mode = OFF");
    c.transaction();
    q.prepare(
        "INSERT INTO Pazienti (cognome, Nome, Maschile, Femminile, IndirIZZO, Telefono, "
        "\"Data di nascita\", \"Data RX\", Operatore, DTfoto1, Disegno1) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // The patients with pictures are spread evenly over the table.
    const int step = withPictures > 0 ? qMax(1, patients / withPictures) : 0;
    for (int i = 1; i < patients; ++i) {  // the demonstration patient is the first
        const bool male = rng.bounded(2) == 0;
        q.bindValue(0, QString::fromUtf8(kSurnames[rng.bounded(kSurnameCount)]) +
                           QString::number(rng.bounded(1000)));
        q.bindValue(1, QString::fromLatin1(kNames[rng.bounded(14)]));
        q.bindValue(2, male ? 1 : 0);
        q.bindValue(3, male ? 0 : 1);
        q.bindValue(4, QStringLiteral("Via Roma %1").arg(rng.bounded(200)));
        q.bindValue(5, QStringLiteral("06 %1").arg(rng.bounded(1000000, 9999999)));
        q.bindValue(6, QDate(1940, 1, 1).addDays(rng.bounded(25000)).toString(Qt::ISODate));
        q.bindValue(7, QDate(2015, 1, 1).addDays(rng.bounded(4000)).toString(Qt::ISODate));
        q.bindValue(8, QStringLiteral("Dott. Rossi"));
        const bool pictures = step > 0 && i % step == 0;
        q.bindValue(
            9, pictures ? QVariant(picture(rng)) : QVariant(QMetaType::fromType<QByteArray>()));
        q.bindValue(
            10, pictures ? QVariant(picture(rng)) : QVariant(QMetaType::fromType<QByteArray>()));
        if (!q.exec()) {
            std::fprintf(stderr, "%s\n", qPrintable(q.lastError().text()));
            return 1;
        }
        if (i % 10000 == 0) {
            c.commit();
            c.transaction();
        }
    }
    c.commit();
    q.exec("PRAGMA journal_mode = DELETE");
    std::printf("%d patients written to %s\n", patients, qPrintable(path));
    return 0;
}
