#include <zlib.h>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSqlQuery>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include "chartdesign.h"
#include "fixture.h"
#include "frmCartellaClinica.h"
#include "frmElenco.h"
#include "frmGoniom.h"
#include "frmInizio.h"
#include "frmScheda.h"
#include "frmSplash.h"
#include "gridmodel.h"
#include "measureview.h"
#include "picturebox.h"
#include "pictures.h"
#include "regional.h"
#include "startup.h"
#include "sync.h"
#include "tabcontrol.h"

namespace {

const QString kSample = QStringLiteral(DENTARC_SOURCE_DIR "/samples/opt_sample.jpg");

// A radiograph-like picture with detail, so that its files are not tiny.
QImage testImage(int width = 640, int height = 320) {
    QImage img(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            img.setPixel(x, y, qRgb((x * 7 + y) % 256, (y * 3) % 256, (x ^ y) % 256));
    return img;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The peak of the process's memory, in kB.
// A grey PNG of any size, written row by row: a few bytes a row, since the
// rows are alike but for a stripe.
QByteArray greyPng(int width, int height) {
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    auto chunk = [&png](const char* type, const QByteArray& data) {
        QByteArray body(type, 4);
        body += data;
        const quint32 length = quint32(data.size());
        const char be[4] = {char(length >> 24), char(length >> 16), char(length >> 8),
                            char(length)};
        png.append(be, 4);
        png += body;
        const quint32 crc =
            quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size())));
        const char c[4] = {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
        png.append(c, 4);
    };
    QByteArray header(13, '\0');
    for (int i = 0; i < 4; ++i) {
        header[i] = char(width >> (24 - 8 * i));
        header[4 + i] = char(height >> (24 - 8 * i));
    }
    header[8] = 8;  // bits, grey, no interlace
    chunk("IHDR", header);
    z_stream z{};
    deflateInit(&z, 9);
    QByteArray row(width + 1, '\0');
    for (int x = 1; x <= width; x += 50)
        row[x] = char(200);
    QByteArray out;
    char buffer[1 << 16];
    for (int y = 0; y < height; ++y) {
        z.next_in = reinterpret_cast<Bytef*>(row.data());
        z.avail_in = uInt(row.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, y + 1 == height ? Z_FINISH : Z_NO_FLUSH);
            out.append(buffer, int(sizeof buffer - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    chunk("IDAT", out);
    chunk("IEND", QByteArray());
    return png;
}

// The peak of the memory from now on.
void resetPeakMemory() {
    QFile refs("/proc/self/clear_refs");
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

qint64 peakMemory() {
    QFile status("/proc/self/status");
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

void mouse(QWidget* w, QEvent::Type type, QPointF pos = QPointF(3, 3)) {
    QMouseEvent e(
        type, pos, w->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
        type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick ? Qt::LeftButton
                                                                                : Qt::NoButton,
        Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

QVariant stored(Fixture& fx, int id, const QString& column) {
    return fx.scalar(QString("SELECT Dati FROM Immagini WHERE Paziente = %1 AND Colonna = '%2'")
                         .arg(id)
                         .arg(column));
}

// The chart opened from the card on a patient.
struct Chart {
    Chart() {
        card = forms().show<frmScheda>();
        chart = forms().get<frmCartellaClinica>();
    }
    void openOn(const QString& id) {
        QVERIFY(SeekPatient(*card->Data1, id));
        forms().show(card);
        card->cmdCartellaClinica();
        QVERIFY(chart->isVisible());
    }
    template <class T>
    T* get(const char* name) {
        return chart->findChild<T*>(name);
    }
    // "Load picture" of a slot with the file chosen in the dialog.
    void load(const char* button, const QString& file) {
        fx.platform.files << file;
        get<QToolButton>(button)->click();
    }
    // "Immagine 4" (Image4(0), column Foto3) of a patient shown.
    void showImage4(const QString& id) {
        openOn(id);
        chart->SSTab1->setCurrentIndex(8);
        chart->SSTab2->setCurrentIndex(6);
    }
    // A file loaded into "Immagine 4" of a patient and saved, then the chart
    // opened again on that picture.
    void storeAndReopen(const QString& id, const QString& file) {
        showImage4(id);
        load("Command9", file);
        chart->mnuScheda->trigger();
        openOn(id == "1" ? "2" : "1");
        showImage4(id);
    }
    Fixture fx;
    frmScheda* card = nullptr;
    frmCartellaClinica* chart = nullptr;
};

}  // namespace

class TestArchive : public QObject {
    Q_OBJECT
private slots:
    void slotsLayout();
    void roundTripKeepsTheFileBytes_data();
    void roundTripKeepsTheFileBytes();
    void pictureGoesWithThePatientItWasLoadedFor();
    void dicomRadiographKeepsItsBytesAndScale();
    void cancellaAsks();
    void elaboraHandsOverTheWholePicture();
    void damagedPicturesAreRefused();
    void incompletePictureIsShownWithAWarning();
    void damagedPictureNeverReplacesAStoredOneUnasked();
    void largePicturesInProportion();
    void cutBitmapIsGreyWhereItEnds_data();
    void cutBitmapIsGreyWhereItEnds();
    void bitmapCutInsideItsHeader();
    void onlyShownPicturesAreReadAndDecoded();
    void aNoteDoesNotRewriteThePictures();
    void picturesOfEarlierVersions();
    void firstStepsRoad();
};

void TestArchive::slotsLayout() {
    Chart c;
    c.openOn("1");
    TabControl* inner = c.chart->SSTab2;
    const QStringList captions = {"Immagine 1", "Immagine 3", "Immagine 5", "Immagine 7", "Foto 1",
                                  "Immagine 2", "Immagine 4", "Immagine 6", "Immagine 8", "Foto 2"};
    for (int i = 0; i < 10; ++i)
        QCOMPARE(inner->tab(i)->text(), captions[i]);
    QVERIFY(inner->tab(5)->y() > inner->tab(4)->y());
    QCOMPARE(inner->currentIndex(), 0);
    for (const ChartDesign::Slot& s : ChartDesign::imageSlots()) {
        QWidget* page = c.get<QWidget>(s.page);
        auto* picture = c.chart->controls.get<PictureBox>(s.picture, s.pictureIndex);
        QVERIFY(picture && page->isAncestorOf(picture));
        QCOMPARE(picture->isStretched(), s.stretched);
        auto* note = c.chart->controls.get<QPlainTextEdit>("Text1", s.noteIndex);
        QVERIFY(note && page->isAncestorOf(note));
        QCOMPARE(note->toolTip(), QString("Fare click nel riquadro  per poter inserire il testo"));
        QCOMPARE(note->font().pointSizeF(), 9.75);
        auto* load = c.get<QToolButton>(s.load);
        auto* clear = c.get<QToolButton>(s.clear);
        auto* process = c.get<QPushButton>(s.process);
        QVERIFY(load && clear && process);
        QCOMPARE(load->text(), QString("Load picture"));
        QCOMPARE(clear->text(), QString("Cancella"));
        QCOMPARE(process->text(), QString("Elabora Immagine"));
        QCOMPARE(load->iconSize(), QSize(24, 23));
        QCOMPARE(clear->iconSize(), QSize(16, 16));
        QVERIFY(!load->icon().isNull() && !clear->icon().isNull());
        QVERIFY(page->isAncestorOf(load) && page->isAncestorOf(process));
    }
    QCOMPARE(c.chart->Image4.count(nullptr), 0);
    QVERIFY(c.chart->Picture5[1] && c.chart->Picture5[2]);
    QVERIFY(!c.chart->Picture8->isStretched());
    // The radiograph's tab: two buttons only.
    QWidget* opt = c.chart->SSTab1->page(3);
    QVERIFY(opt->isAncestorOf(c.get<QToolButton>("Command2(0)")));
    QVERIFY(opt->isAncestorOf(c.get<QToolButton>("Command3")));
    QVERIFY(opt->findChildren<QPushButton*>().isEmpty());
    QVERIFY(opt->findChildren<QPlainTextEdit*>().isEmpty());
}

void TestArchive::roundTripKeepsTheFileBytes_data() {
    QTest::addColumn<QString>("format");
    QTest::newRow("bitmap") << "bmp";
    QTest::newRow("jpeg") << "jpg";
    QTest::newRow("png") << "png";
    QTest::newRow("tiff") << "tif";
}

void TestArchive::roundTripKeepsTheFileBytes() {
    QFETCH(QString, format);
    Chart c;
    addPatient(c.fx.db(), 2, "Verdi");
    const QString file = c.fx.dir() + "/foto." + format;
    QVERIFY(testImage().save(file));
    const QByteArray bytes = fileBytes(file);
    c.storeAndReopen("2", file);
    QCOMPARE(stored(c.fx, 2, "Foto3").toByteArray(), bytes);
    // Read again: the same bytes, shown.
    QCOMPARE(c.chart->Image4[0]->pictureData(), bytes);
    QCOMPARE(c.chart->Image4[0]->pictureSize(), QSize(640, 320));
    QVERIFY(c.chart->Image4[0]->hasPicture());
    QVERIFY(c.fx.platform.boxes.isEmpty());
}

void TestArchive::pictureGoesWithThePatientItWasLoadedFor() {
    Chart c;
    addPatient(c.fx.db(), 2, "Verdi");
    addPatient(c.fx.db(), 3, "Bianchi");
    const QString file = c.fx.dir() + "/opt.png";
    QVERIFY(testImage(900, 400).save(file));
    c.openOn("2");
    c.chart->SSTab1->setCurrentIndex(3);
    c.load("Command2(0)", file);
    QCOMPARE(c.chart->Picture8->pictureSize(), QSize(900, 400));
    // Shown at its own size, cut at the control's edge: only that part.
    QVERIFY(c.chart->Picture8->image().width() <= c.chart->Picture8->width());
    forms().hide(c.chart);
    c.openOn("3");  // the card moves the chart to another patient
    QCOMPARE(stored(c.fx, 2, "DTfoto2").toByteArray(), fileBytes(file));
    QVERIFY(stored(c.fx, 3, "DTfoto2").isNull());
    QVERIFY(!c.chart->Picture8->hasPicture());
}

// A DICOM radiograph is kept as the unit wrote it and reaches the
// measurement window with its own scale.
void TestArchive::dicomRadiographKeepsItsBytesAndScale() {
    Chart c;
    addPatient(c.fx.db(), 2, "Verdi");
    const QString file = QStringLiteral(DENTARC_DICOM_SAMPLE);
    const QByteArray bytes = fileBytes(file);
    QVERIFY(bytes.size() > 100000);
    c.storeAndReopen("2", file);
    QCOMPARE(stored(c.fx, 2, "Foto3").toByteArray(), bytes);
    QCOMPARE(c.chart->Image4[0]->pictureData(), bytes);
    QCOMPARE(c.chart->Image4[0]->pictureSize(), QSize(2400, 1200));
    const ChartDesign::Slot* slot = nullptr;
    for (const ChartDesign::Slot& s : ChartDesign::imageSlots())
        if (QByteArray(s.picture) == "Image4" && s.pictureIndex == 0)
            slot = &s;
    QVERIFY(slot);
    c.get<QPushButton>(slot->process)->click();
    frmGoniom* g = forms().find<frmGoniom>();
    QVERIFY(g && g->isVisible());
    // The whole picture, not the slot's copy; the file's bytes are not
    // kept beside it.
    QCOMPARE(g->Picture1->image(), Pictures::decode(bytes)->image);
    QVERIFY(g->Picture1->pictureData().isEmpty());
    QCOMPARE(g->Picture1->pictureSpacing(), std::optional<double>(0.1));
    QCOMPARE(g->lblScala->text(), QString("Scala: DICOM 0,100 mm/pixel"));
    QVERIFY2(c.fx.platform.boxes.isEmpty(), qPrintable(c.fx.platform.lastText()));
}

void TestArchive::cancellaAsks() {
    Chart c;
    c.openOn("1");
    PictureBox* slot = c.chart->Image4[1];
    QVERIFY(slot->hasPicture());  // the sample radiograph
    c.get<QToolButton>("Command5")->click();
    QCOMPARE(c.fx.platform.boxes.size(), 1);
    QCOMPARE(c.fx.platform.boxes[0].text, QString("Cancellare l'immagine?"));
    QCOMPARE(c.fx.platform.boxes[0].style, Mb::YesNo + Mb::DefaultButton2);
    QCOMPARE(c.fx.platform.boxes[0].title, QString("Attenzione!"));
    QVERIFY(slot->hasPicture());
    c.fx.platform.answers << Mb::Yes;
    c.get<QToolButton>("Command5")->click();
    QVERIFY(!slot->hasPicture());
    c.chart->mnuScheda->trigger();
    QVERIFY(stored(c.fx, 1, "Disegno1").isNull());
    // Gone for good: reading the row again shows no picture.
    c.openOn("1");
    QVERIFY(!c.chart->Image4[1]->hasPicture());
}

void TestArchive::elaboraHandsOverTheWholePicture() {
    Chart c;
    c.openOn("1");
    PictureBox* slot = c.chart->Image4[1];
    QCOMPARE(slot->image().size(), slot->size() - QSize(2, 2));  // decoded at the slot's size
    c.get<QPushButton>("Command1")->click();
    frmGoniom* g = forms().find<frmGoniom>();
    QVERIFY(g && g->isVisible());
    QVERIFY(!c.chart->isVisible());
    QCOMPARE(g->Label12->text(), QString("Demo"));
    QCOMPARE(g->Label13->text(), QString("Paziente"));
    QCOMPARE(g->Picture1->image().size(), QSize(2400, 1200));
    QCOMPARE(g->Picture1->image(), Pictures::decode(fileBytes(kSample))->image);
    // An empty slot hands over an empty picture.
    g->mnuCC->trigger();
    c.chart->SSTab2->setCurrentIndex(5);
    c.get<QPushButton>("CmdElab")->click();
    QVERIFY(g->isVisible());
    QVERIFY(!g->Picture1->hasPicture());
    QCOMPARE(g->Label12->text(), QString("Demo"));
    QVERIFY(c.fx.platform.boxes.isEmpty());
}

void TestArchive::damagedPicturesAreRefused() {
    Chart c;
    c.openOn("1");
    const QString dir = c.fx.dir();
    // Damaged files, made here.
    writeFile(dir + "/vuoto.jpg", QByteArray());
    writeFile(dir + "/testo.jpg", "Questo non è un JPEG, solo un testo.\n");
    QByteArray noise(20000, 0);
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + 13) % 251);
    writeFile(dir + "/rumore.jpg", noise);
    // Headers that claim huge pictures in a few bytes.
    QByteArray jpg;
    {
        QBuffer b(&jpg);
        b.open(QIODevice::WriteOnly);
        testImage(200, 100).save(&b, "JPG");
    }
    QByteArray huge = jpg;
    const int sof = int(huge.indexOf("\xFF\xC0"));
    QVERIFY(sof > 0);
    huge[sof + 5] = char(0xEA), huge[sof + 6] = char(0x60);  // 60000 rows
    huge[sof + 7] = char(0xEA), huge[sof + 8] = char(0x60);  // 60000 columns
    writeFile(dir + "/enorme.jpg", huge);
    QByteArray big = jpg;
    big[sof + 5] = char(0x27), big[sof + 6] = char(0x10);  // 10000 x 10000
    big[sof + 7] = char(0x27), big[sof + 8] = char(0x10);
    writeFile(dir + "/grande.jpg", big);
    QByteArray png;
    {
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        testImage(300, 200).save(&b, "PNG");
    }
    writeFile(dir + "/tronco.png", png.left(png.size() / 2));

    const QStringList corpus = {"vuoto.jpg",  "testo.jpg",  "rumore.jpg",
                                "enorme.jpg", "grande.jpg", "tronco.png"};
    PictureBox* slot = c.chart->Image4[1];
    const QByteArray before = slot->pictureData();
    const qint64 peak = peakMemory();
    for (const QString& name : corpus) {
        c.load("Command6", dir + "/" + name);
        QVERIFY2(slot->pictureData() == before, qPrintable(name));
        QVERIFY2(slot->hasPicture(), qPrintable(name));
    }
    // The measurement window's picture, through the same code.
    frmGoniom* g = forms().get<frmGoniom>();
    QVERIFY(g->loadPicture(kSample));
    for (const QString& name : corpus) {
        QVERIFY2(!g->loadPicture(dir + "/" + name), qPrintable(name));
        QCOMPARE(g->Picture1->image().size(), QSize(2400, 1200));
    }
    QCOMPARE(g->Picture1->setPictureData(QByteArray()), PictureBox::Load::Refused);
    QVERIFY(g->Picture1->hasPicture());
    // The chart's dialog offers the kinds of picture the program reads.
    QCOMPARE(c.fx.platform.openFilters.first(), Pictures::dialogFilter());
    // Each refusal names the file and says why, in both windows.
    const QStringList why = {"il file è vuoto",
                             "non è un'immagine in un formato",
                             "non è un'immagine in un formato",
                             "supera i 200 milioni di pixel",
                             "più pixel di quanti ne possa contenere",
                             "danneggiato"};
    QCOMPARE(c.fx.platform.boxes.size(), 2 * corpus.size());
    for (int i = 0; i < corpus.size(); ++i) {
        for (const auto& box : {c.fx.platform.boxes[i], c.fx.platform.boxes[corpus.size() + i]}) {
            QVERIFY2(box.text.startsWith(
                         QString("Il file \"%1/%2\" non è stato caricato: ").arg(dir, corpus[i])) &&
                         box.text.contains(why[i]),
                     qPrintable(box.text));
        }
    }
    // No room was made for the pixels the headers claim.
    QVERIFY2(peakMemory() - peak < 64 * 1024, qPrintable(QString::number(peakMemory() - peak)));
    // Nothing was edited: the row is unchanged.
    c.chart->mnuScheda->trigger();
    QCOMPARE(stored(c.fx, 1, "Disegno1").toByteArray(), fileBytes(kSample));
}

void TestArchive::incompletePictureIsShownWithAWarning() {
    Chart c;
    c.openOn("1");
    const QByteArray sample = fileBytes(kSample);
    const QString file = c.fx.dir() + "/tronca.jpg";
    writeFile(file, sample.left(sample.size() * 2 / 3));
    c.chart->SSTab2->setCurrentIndex(1);
    c.load("Command12", file);
    QCOMPARE(c.fx.platform.boxes.size(), 1);
    QCOMPARE(c.fx.platform.boxes[0].text, Pictures::incompleteWarning());
    QCOMPARE(c.fx.platform.boxes[0].style, 48);
    QVERIFY(c.chart->Image4[3]->hasPicture());
    QVERIFY(c.chart->Image4[3]->isIncomplete());
    // A bitmap that stops short is told the same way.
    QByteArray bmp;
    {
        QBuffer b(&bmp);
        b.open(QIODevice::WriteOnly);
        testImage(300, 200).save(&b, "BMP");
    }
    writeFile(c.fx.dir() + "/tronca.bmp", bmp.left(bmp.size() / 2));
    c.fx.platform.answers << Mb::Yes;  // over the picture the slot holds: asked
    c.load("Command12", c.fx.dir() + "/tronca.bmp");
    QCOMPARE(c.fx.platform.boxes.size(), 2);
    QVERIFY(c.fx.platform.boxes[1].text.contains("tronca.bmp\" è incompleto"));
    // A complete picture, and a JPEG whose thumbnail ends early, are not.
    c.load("Command12", kSample);
    QCOMPARE(c.fx.platform.boxes.size(), 2);
    QVERIFY(!c.chart->Image4[3]->isIncomplete());
    // The measurement window tells it when it receives it.
    c.fx.platform.answers << Mb::Yes;
    c.load("Command12", file);
    QCOMPARE(c.fx.platform.boxes.size(), 3);
    c.get<QPushButton>("Command10")->click();
    QCOMPARE(c.fx.platform.boxes.size(), 4);
    QCOMPARE(c.fx.platform.boxes[3].text, Pictures::incompleteWarning());
    QVERIFY(forms().find<frmGoniom>()->Picture1->hasPicture());
}

// A file cut short loaded over the radiograph a slot holds: the user is
// asked what is damaged and what would be lost; No, the default, keeps the
// radiograph, in the slot and in the archive after the save; Yes replaces
// it.
void TestArchive::damagedPictureNeverReplacesAStoredOneUnasked() {
    Chart c;
    c.openOn("1");
    QByteArray bmp;
    {
        QBuffer b(&bmp);
        b.open(QIODevice::WriteOnly);
        testImage(300, 200).save(&b, "BMP");
    }
    const QString cut = c.fx.dir() + "/tagliata.bmp";
    writeFile(cut, bmp.left(bmp.size() / 2));
    PictureBox* slot = c.chart->Image4[1];
    const QByteArray radiograph = slot->pictureData();
    QCOMPARE(radiograph, fileBytes(kSample));
    for (const int answer : {int(Mb::No), int(Mb::Yes)}) {
        c.fx.platform.clear();
        c.fx.platform.answers << answer;
        c.load("Command6", cut);
        QCOMPARE(c.fx.platform.boxes.size(), 1);
        const auto& asked = c.fx.platform.boxes[0];
        QCOMPARE(asked.style, int(Mb::YesNo + Mb::Exclamation + Mb::DefaultButton2));
        QVERIFY2(asked.text.contains(QDir::toNativeSeparators(cut) + "\" è incompleto") &&
                     asked.text.contains("Quella di prima andrebbe persa"),
                 qPrintable(asked.text));
        c.chart->mnuScheda->trigger();
        const QByteArray expected = answer == Mb::No ? radiograph : fileBytes(cut);
        QCOMPARE(slot->pictureData(), expected);
        QCOMPARE(stored(c.fx, 1, "Disegno1").toByteArray(), expected);
        c.openOn("1");
    }
}

// A small file that holds a huge picture is refused above 200 million
// pixels, by its header, before any room is made; below, it is shown with
// memory in proportion to the picture, never to what a decoder might make.
void TestArchive::largePicturesInProportion() {
    Chart c;
    c.openOn("1");
    const QString huge = c.fx.dir() + "/enorme.png";
    const QString large = c.fx.dir() + "/grande.png";
    writeFile(huge, greyPng(15000, 15000));
    writeFile(large, greyPng(12000, 12000));
    QVERIFY(QFileInfo(huge).size() < 2 * 1024 * 1024);
    frmGoniom* g = forms().get<frmGoniom>();
    resetPeakMemory();
    qint64 before = peakMemory();
    QVERIFY(!g->loadPicture(huge));
    QVERIFY2(c.fx.platform.lastText().contains("15000 × 15000 pixel supera i 200 milioni di pixel"),
             qPrintable(c.fx.platform.lastText()));
    QVERIFY2(peakMemory() - before < 32 * 1024, qPrintable(QString::number(peakMemory() - before)));
    // 144 million grey pixels: one byte each, and the halved copies for
    // zooming out.
    resetPeakMemory();
    before = peakMemory();
    QVERIFY(g->loadPicture(large));
    QCOMPARE(g->Picture1->pictureSize(), QSize(12000, 12000));
    g->zoomTo(0.05);
    g->Picture1->grab();
    const qint64 grown = peakMemory() - before;
    QVERIFY2(grown < 400 * 1024, qPrintable(QString("%1 kB").arg(grown)));
    // A picture of one bit a pixel, deflated far below a byte a thousand
    // pixels, is a picture all the same.
    const QString lineArt = c.fx.dir() + "/tratto.png";
    {
        QImage mono(14000, 14000, QImage::Format_Mono);
        mono.fill(0);
        for (int y = 0; y < mono.height(); y += 7)
            for (int x = 0; x < mono.width(); x += 3)
                mono.setPixel(x, y, 1);
        QVERIFY(mono.save(lineArt, "PNG"));
    }
    QVERIFY(QFileInfo(lineArt).size() < 14000ll * 14000 / 1100);
    resetPeakMemory();
    before = peakMemory();
    QVERIFY2(g->loadPicture(lineArt), qPrintable(c.fx.platform.lastText()));
    QCOMPARE(g->Picture1->pictureSize(), QSize(14000, 14000));
    QVERIFY2(peakMemory() - before < 500 * 1024,
             qPrintable(QString::number(peakMemory() - before)));
    // The chart's slot keeps only what it shows.
    resetPeakMemory();
    before = peakMemory();
    c.load("Command6", large);
    QVERIFY(c.chart->Image4[1]->image().width() < 1000);
    QVERIFY2(peakMemory() - before < 400 * 1024,
             qPrintable(QString::number(peakMemory() - before)));
}

// What a cut bitmap does not hold is neutral grey, never pixels left in
// memory by the picture shown before (perhaps another patient's), whole,
// scaled for a slot or cut to a part.
void TestArchive::cutBitmapIsGreyWhereItEnds_data() {
    QTest::addColumn<bool>("topDown");
    QTest::newRow("bottom-up rows") << false;
    QTest::newRow("top-down rows") << true;
}

void TestArchive::cutBitmapIsGreyWhereItEnds() {
    QFETCH(bool, topDown);
    QImage blue(400, 200, QImage::Format_RGB32);
    blue.fill(QColor(0, 0, 255));
    QByteArray bmp;
    {
        QBuffer b(&bmp);
        b.open(QIODevice::WriteOnly);
        QVERIFY(blue.save(&b, "BMP"));
    }
    if (topDown) {
        // The same rows stored from the top: a negative height, rows reversed
        // (all alike here).
        const qint32 h = -200;
        memcpy(bmp.data() + 22, &h, 4);
    }
    const int offset = 54;
    const int stride = ((400 * quint8(bmp[28]) + 31) / 32) * 4;
    const QByteArray cut = bmp.left(offset + stride * 50);  // 50 rows of 200
    // Memory full of another picture's red, freed just before.
    for (int i = 0; i < 5; ++i) {
        QImage red(400, 200, QImage::Format_RGB32);
        red.fill(QColor(255, 0, 0));
    }
    const auto whole = Pictures::decode(cut);
    QVERIFY2(whole, qPrintable(Pictures::lastRefusal()));
    QVERIFY(whole->incomplete);
    const int firstHeld = topDown ? 0 : 150;
    for (int y = 0; y < 200; ++y) {
        const bool held = y >= firstHeld && y < firstHeld + 50;
        for (int x = 0; x < 400; x += 37)
            QCOMPARE(whole->image.pixel(x, y), held ? qRgb(0, 0, 255) : qRgb(128, 128, 128));
    }
    const auto scaled = Pictures::decode(cut, QSize(200, 100));
    QVERIFY(scaled);
    QCOMPARE(scaled->image.size(), QSize(200, 100));
    QCOMPARE(scaled->image.pixel(100, topDown ? 90 : 10), qRgb(128, 128, 128));
    const auto part = Pictures::decode(cut, {}, QRect(10, topDown ? 120 : 10, 50, 20));
    QVERIFY(part);
    QCOMPARE(part->image.pixel(25, 10), qRgb(128, 128, 128));
}

// A bitmap cut inside its header (an old header of 12 bytes, a file of 27):
// nothing past its end is read, and the rows it cannot hold are grey.
void TestArchive::bitmapCutInsideItsHeader() {
    const QByteArray bytes =
        QByteArray::fromHex("424d560100000000ff06280000000c0000000800ff060100180032");
    QCOMPARE(bytes.size(), 27);
    const auto d = Pictures::decode(bytes);
    QVERIFY2(d, qPrintable(Pictures::lastRefusal()));
    QVERIFY(d->incomplete);
    for (int y = 0; y < d->image.height(); ++y)
        for (int x = 0; x < d->image.width(); ++x)
            QCOMPARE(d->image.pixel(x, y), qRgb(128, 128, 128));
}

void TestArchive::onlyShownPicturesAreReadAndDecoded() {
    Chart c;
    addPatient(c.fx.db(), 2, "Verdi");
    // Patient 2 holds a large picture in three slots and on the OPT tab.
    const QImage big = testImage(2400, 1600);
    QByteArray jpg;
    {
        QBuffer b(&jpg);
        b.open(QIODevice::WriteOnly);
        big.save(&b, "JPG", 95);
    }
    QVERIFY(jpg.size() > 1000000);
    QSqlQuery q(c.fx.db().connection());
    for (const char* column : {"Disegno1", "TeleRX", "Imm3", "DTfoto2"}) {
        q.prepare("INSERT INTO Immagini (Paziente, Colonna, Dati) VALUES (2, ?, ?)");
        q.addBindValue(QString(column));
        q.addBindValue(jpg);
        QVERIFY(q.exec());
    }
    c.openOn("1");
    forms().hide(c.chart);
    // On another tab, no picture is read or decoded.
    c.chart->SSTab1->setCurrentIndex(2);
    c.fx.db().dropCache();
    int decodes = Pictures::decodeCount();
    qint64 pages = c.fx.db().pagesRead();
    c.openOn("2");
    QCOMPARE(Pictures::decodeCount(), decodes);
    QVERIFY2(c.fx.db().pagesRead() - pages < 50,
             qPrintable(QString::number(c.fx.db().pagesRead() - pages)));
    // On the archive: only the slot on screen, at the slot's size.
    c.chart->SSTab1->setCurrentIndex(8);
    QCOMPARE(Pictures::decodeCount(), decodes + 1);
    QCOMPARE(c.chart->Image4[1]->pictureSize(), QSize(2400, 1600));
    QCOMPARE(c.chart->Image4[1]->image().size(), c.chart->Image4[1]->size() - QSize(2, 2));
    c.chart->SSTab2->setCurrentIndex(1);  // "Immagine 3"
    QCOMPARE(Pictures::decodeCount(), decodes + 2);
    c.chart->SSTab2->setCurrentIndex(5);  // "Immagine 2": empty
    QCOMPARE(Pictures::decodeCount(), decodes + 2);
    // Moving to another patient reads no picture that is not on screen.
    c.chart->SSTab1->setCurrentIndex(0);
    forms().hide(c.chart);
    c.fx.db().dropCache();
    decodes = Pictures::decodeCount();
    pages = c.fx.db().pagesRead();
    c.openOn("1");
    c.openOn("2");
    QCOMPARE(Pictures::decodeCount(), decodes);
    QVERIFY(c.fx.db().pagesRead() - pages < 50);
    // The OPT tab decodes the part that the control shows.
    c.chart->SSTab1->setCurrentIndex(3);
    QCOMPARE(Pictures::decodeCount(), decodes + 1);
    QVERIFY(c.chart->Picture8->image().height() <= c.chart->Picture8->height());
}

void TestArchive::aNoteDoesNotRewriteThePictures() {
    Chart c;
    addPatient(c.fx.db(), 2, "Verdi");
    QByteArray jpg;
    {
        QBuffer b(&jpg);
        b.open(QIODevice::WriteOnly);
        testImage(2400, 1600).save(&b, "JPG", 95);
    }
    QSqlQuery q(c.fx.db().connection());
    for (const char* column : {"Disegno1", "DTfoto1"}) {
        q.prepare("INSERT INTO Immagini (Paziente, Colonna, Dati) VALUES (2, ?, ?)");
        q.addBindValue(QString(column));
        q.addBindValue(jpg);
        QVERIFY(q.exec());
    }
    c.openOn("2");
    c.chart->Text1[1]->setPlainText("Impianto in 46 previsto a marzo");
    const qint64 written = c.fx.db().pagesWritten();
    c.chart->mnuScheda->trigger();
    const qint64 pages = c.fx.db().pagesWritten() - written;
    QVERIFY2(pages < 20, qPrintable(QString::number(pages)));  // a picture is 400 pages
    QCOMPARE(c.fx.scalar("SELECT Note1 FROM Pazienti WHERE ID = 2").toString(),
             QString("Impianto in 46 previsto a marzo"));
    QCOMPARE(stored(c.fx, 2, "Disegno1").toByteArray(), jpg);
    // Deleting the patient takes the pictures with it.
    c.fx.platform.answers << Mb::Yes;
    c.card->cmdCancella();
    QCOMPARE(c.fx.scalar("SELECT count(*) FROM Immagini WHERE Paziente = 2").toInt(), 0);
}

void TestArchive::picturesOfEarlierVersions() {
    Chart c;
    addPatient(c.fx.db(), 2, "Verdi");
    // An earlier version kept the picture in the patient's own column.
    QByteArray png;
    {
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        testImage(320, 160).save(&b, "PNG");
    }
    QSqlQuery q(c.fx.db().connection());
    q.prepare("UPDATE Pazienti SET Disegno1 = ? WHERE ID = 2");
    q.addBindValue(png);
    QVERIFY(q.exec());
    c.openOn("2");
    QCOMPARE(c.chart->Image4[1]->pictureData(), png);
    QCOMPARE(c.chart->Image4[1]->pictureSize(), QSize(320, 160));
    // Cleared, it does not come back from its old place.
    c.fx.platform.answers << Mb::Yes;
    c.get<QToolButton>("Command5")->click();
    c.chart->mnuScheda->trigger();
    QVERIFY(c.fx.scalar("SELECT Disegno1 FROM Pazienti WHERE ID = 2").isNull());
    c.openOn("1");
    c.openOn("2");
    QVERIFY(!c.chart->Image4[1]->hasPicture());
}

void TestArchive::firstStepsRoad() {
    // The road of "Primo approccio", on a new archive, through the windows.
    Regional::applyItalian();
    QTemporaryDir dir;
    TestPlatform platform;
    Startup startup;
    QCOMPARE(startup.start(dir.filePath("Dentarc.db")), Startup::kRunning);
    QTest::keyClick(forms().find<frmSplash>(), Qt::Key_Return);
    frmInizio* menu = forms().find<frmInizio>();
    QVERIFY(menu && menu->isVisible());
    // "Elenco pazienti".
    mouse(menu->lblElenco, QEvent::MouseButtonPress);
    mouse(menu->lblElenco, QEvent::MouseButtonRelease);
    frmElenco* list = forms().find<frmElenco>();
    QVERIFY(list && list->isVisible());
    // A double click in the cell of ID 1.
    int row = -1;
    for (int r = 0; r < list->grid->rowCount(); ++r)
        if (list->grid->text(r, 0) == "1")
            row = r;
    const QRect cell = list->MSFlexGrid1->visualRect(list->grid->index(row, 0));
    for (auto t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                   QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease})
        mouse(list->MSFlexGrid1->viewport(), t, cell.center());
    frmScheda* card = forms().find<frmScheda>();
    QVERIFY(card && card->isVisible());
    // "Camera".
    auto* camera = qobject_cast<QToolButton*>(
        card->Toolbar1->widgetForAction(card->Toolbar1->findChild<QAction*>("Camera")));
    QVERIFY(camera);
    QTest::mouseClick(camera, Qt::LeftButton);
    frmCartellaClinica* chart = forms().find<frmCartellaClinica>();
    QVERIFY(chart && chart->isVisible());
    // "Archivio immagini", "Immagine 1", "Elabora Immagine".
    QTest::mouseClick(chart->SSTab1->tab(8), Qt::LeftButton);
    QTest::mouseClick(chart->SSTab2->tab(0), Qt::LeftButton);
    QTest::mouseClick(chart->findChild<QPushButton*>("Command1"), Qt::LeftButton);
    frmGoniom* g = forms().find<frmGoniom>();
    QVERIFY(g && g->isVisible());
    QCOMPARE(g->Label13->text(), QString("Paziente"));
    // "Esame OPT" > "Mostra", the landmark's real value 10.
    g->mnushow->trigger();
    QTest::keyClicks(g->Text1, "10");
    // The ball: its widest row, from one end to the other.
    const QImage& img = g->Picture1->image();
    int bestY = 0, bestLeft = 0, bestRun = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0, run = 0; x < img.width(); ++x) {
            run = qGray(img.pixel(x, y)) > 250 ? run + 1 : 0;
            if (run > bestRun)
                bestRun = run, bestY = y, bestLeft = x - run + 1;
        }
    int bottom = bestY;
    while (qGray(img.pixel(bestLeft + bestRun / 2, bottom + 1)) > 250)
        ++bottom;
    // The picture opens fitted to the window: a pixel of it is where the
    // zoom puts it.
    auto clickAt = [&](double x, double y) {
        const QPointF at = QPointF(x, y) * g->Picture1->zoom();
        mouse(g->Picture1, QEvent::MouseMove, at);
        mouse(g->Picture1, QEvent::MouseButtonPress, at);
        mouse(g->Picture1, QEvent::MouseButtonRelease, at);
    };
    // The picture opens whole: the ball is in sight without scrolling.
    for (const QPointF& end : {QPointF(bestLeft, bestY), QPointF(bestLeft + bestRun, bottom)}) {
        const QPoint seen =
            g->Picture1->mapTo(g->Picture1Area->viewport(), (end * g->Picture1->zoom()).toPoint());
        QVERIFY(g->Picture1Area->viewport()->rect().contains(seen));
    }
    clickAt(bestLeft, bestY);
    clickAt(bestLeft + bestRun, bestY);
    QVERIFY(!g->Label15->text().isEmpty());
    clickAt(100, 100);  // wipes the segment
    // The bone under the ball: from the crest down to the canal, 15,1 mm at
    // 200 dpi.
    const double crest = bottom + 4;
    const double canal = crest + 15.1 / 0.478 * 96 / 25.4;
    const double x = bestLeft + bestRun / 2.0;
    clickAt(x, crest);
    clickAt(x, canal);
    QVERIFY(g->Label16->text().endsWith(" mm"));
    const double usable = QLocale().toDouble(g->Label16->text().chopped(3));
    QVERIFY2(qAbs(usable - 12.3) < 0.3, qPrintable(g->Label16->text()));
    QVERIFY(!g->Label25->text().isEmpty());
    QVERIFY2(platform.boxes.isEmpty(), qPrintable(platform.lastText()));
    startup.finish();
}

QTEST_MAIN(TestArchive)
#include "tst_archive.moc"
