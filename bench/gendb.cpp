// Builds a Dentarc database of N patients for the benchmarks: names, dates,
// for a share of them two pictures of 2 to 5 MB, and one last patient whose
// eleven picture slots all hold a real JPEG radiograph of about 4 MB.
//
//   dentarc_gendb FILE [patients=100000] [with_pictures=200]
//
// It prints the ID of the patient with eleven pictures.

#include <QBuffer>
#include <QDate>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <cstdio>

#include "database.h"
#include "schema.h"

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

// Bytes that stand for a picture file of 2 to 5 MB: what the store holds and
// moves, never decoded by the benchmarks.
QByteArray pictureBytes(QRandomGenerator& rng) {
    const int size = 2 * 1024 * 1024 + int(rng.bounded(3 * 1024 * 1024));
    QByteArray bytes(size, Qt::Uninitialized);
    rng.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    bytes[0] = char(0xFF);
    bytes[1] = char(0xD8);
    bytes[size - 2] = char(0xFF);
    bytes[size - 1] = char(0xD9);
    return bytes;
}

// A panoramic radiograph of about 4 MB as a JPEG: arches, teeth and grain.
QByteArray radiograph(int seed) {
    QImage img(3600, 1800, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, 1800);
    g.setColorAt(0, QColor(40, 40, 42));
    g.setColorAt(1, QColor(90, 90, 95));
    p.fillRect(img.rect(), g);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 34; ++i) {
        p.setBrush(QColor(200 + (i * seed) % 40, 200, 205));
        p.drawRoundedRect(QRectF(250 + i * 90, i % 2 ? 420 : 800, 70, 330), 30, 30);
    }
    p.end();
    QRandomGenerator rng(seed);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const int v = qBound(0, qGray(line[x]) + int(rng.bounded(61)) - 30, 255);
            line[x] = qRgb(v, v, v);
        }
    }
    QByteArray jpg;
    QBuffer buffer(&jpg);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "JPG", 95);
    return jpg;
}

bool addPicture(QSqlQuery& q, qint64 id, const QString& column, const QByteArray& bytes) {
    q.prepare("INSERT INTO Immagini (Paziente, Colonna, Dati) VALUES (?, ?, ?)");
    q.addBindValue(id);
    q.addBindValue(column);
    q.addBindValue(bytes);
    if (!q.exec()) {
        std::fprintf(stderr, "%s\n", qPrintable(q.lastError().text()));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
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
    QSqlQuery pictures(c);
    q.exec("PRAGMA journal_mode = OFF");
    c.transaction();
    q.prepare(
        "INSERT INTO Pazienti (cognome, Nome, Maschile, Femminile, IndirIZZO, Telefono, "
        "\"Data di nascita\", \"Data RX\", Operatore) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // The patients with pictures are spread evenly over the table.
    const int step = withPictures > 0 ? qMax(1, patients / withPictures) : 0;
    qint64 last = 0;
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
        if (!q.exec()) {
            std::fprintf(stderr, "%s\n", qPrintable(q.lastError().text()));
            return 1;
        }
        last = q.lastInsertId().toLongLong();
        if (i < patients - 1 && step > 0 && i % step == 0)
            for (const char* column : {"DTfoto1", "Disegno1"})
                if (!addPicture(pictures, last, column, pictureBytes(rng)))
                    return 1;
        if (i % 10000 == 0) {
            c.commit();
            c.transaction();
        }
    }
    // The last patient: every slot holds a radiograph.
    int seed = 1;
    for (const ColumnDef& column : Schema::columns())
        if (column.kind == ColumnKind::Picture &&
            !addPicture(pictures, last, column.name, radiograph(seed++)))
            return 1;
    c.commit();
    q.exec("PRAGMA journal_mode = DELETE");
    std::printf("%d patients written to %s; patient %lld holds eleven pictures\n", patients,
                qPrintable(path), last);
    return 0;
}
