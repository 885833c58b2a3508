/*
 * Builds small DICOM files in memory, decodes them and checks the result pixel by pixel against
 * grey or colour values worked out here independently. Helpers make the stored values, pack them
 * into a Spec, have it written to bytes and compare the decoded picture with the expected one.
 * Other tests damage the written bytes or put a failing program in the decoder's place, and check
 * that the refusal is named and the earlier picture stays. The last ones drive the measurement
 * window with mouse events and read its labels, so scale, zoom and landmark correction are tested
 * as the user meets them.
 */
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>
#include <QtTest>
#include <cmath>

#include "dicom.h"
#include "dicomwriter.h"
#include "fixture.h"
#include "frmGoniom.h"
#include "frmInput.h"
#include "measureview.h"
#include "picturebox.h"
#include "pictures.h"

using DicomWriter::Spec;
namespace Syntax = DicomWriter::Syntax;

namespace {

// The path comes from the build as a string literal, which QStringLiteral requires.
const QString kDicomSample = QStringLiteral(DENTARC_DICOM_SAMPLE);

// Stored values of a monochrome picture: a diagonal ramp from `lo` to `hi`
// with a block of `hi` in the top-right corner, so that a flip or a shift
// shows.
std::vector<int> ramp(int w, int h, int lo, int hi) {
    // Both ends of the range do occur: the first pixel is lo and the last, where x + y is w + h -
    // 2, is hi. At 80 by 40 the block covers columns 60 to 79 of rows 0 to 9. A picture of one
    // pixel would divide by zero.
    std::vector<int> v(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v[size_t(y) * w + x] =
                x >= w - w / 4 && y < h / 4
                    ? hi
                    : lo + int(std::lround(double(hi - lo) * (x + y) / (w + h - 2)));
    return v;
}

// Low byte first, the order of little endian samples. A negative value keeps its two's complement
// bits: -1400 is FA88 in 16 bits and goes out as 88 FA. Depths other than 16 get one byte per
// value, so tests of 1 or 32 bits pass no values and fill the pixels themselves.
QByteArray pack(const std::vector<int>& values, int bitsAllocated) {
    QByteArray out;
    for (int v : values) {
        out.append(char(v & 0xFF));
        if (bitsAllocated == 16)
            out.append(char((v >> 8) & 0xFF));
    }
    return out;
}

Spec monochrome(int w, int h, int bitsAllocated, int bitsStored, const std::vector<int>& values) {
    Spec s;
    s.width = w;
    s.height = h;
    s.bitsAllocated = bitsAllocated;
    s.bitsStored = bitsStored;
    s.pixels = pack(values, bitsAllocated);
    return s;
}

// A file that cannot be written ends the whole run through qFatal, since no decoding result would
// mean anything after it.
QByteArray written(const Spec& spec) {
    const auto bytes = DicomWriter::write(spec);
    if (!bytes)
        qFatal("GDCM could not write the test file");
    return *bytes;
}

// The grey each value gets between `lo` (black) and `hi` (white).
int grey(double v, double lo, double hi) {
    // Values outside the range clamp to black or white. Between 800 and 1200, a stored 1000 gives
    // 0.5 * 255 = 127.5, rounded to 128. The two ends must differ, or the division has no meaning.
    return int(std::lround(std::clamp((v - lo) / (hi - lo), 0.0, 1.0) * 255));
}

// How far a picture is from the expected greys: the mean shows a general drift, the maximum a
// single wrong pixel.
struct Difference {
    double mean = 0;
    int max = 0;
};

// The loop follows the image's own size while the values are indexed with w, so the image must be
// w wide and no taller than the values reach. With several frames, pass the values of the frame
// that is expected.
Difference compare(const QImage& image, const std::vector<int>& values, int w, double lo, double hi,
                   bool inverted = false) {
    Difference d;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Inversion is applied after rounding, so a value half way between two greys can
            // differ by one from a decoder that inverts first.
            int want = grey(values[size_t(y) * w + x], lo, hi);
            if (inverted)
                want = 255 - want;
            const int diff = std::abs(qGray(image.pixel(x, y)) - want);
            d.mean += diff;
            d.max = std::max(d.max, diff);
        }
    d.mean /= double(image.width()) * image.height();
    return d;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    // A failed QVERIFY returns from this helper alone: the test is marked as failed, but its
    // caller runs on. The file is flushed and closed when f goes out of scope, so callers can load
    // it straight away.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

void mouse(QWidget* w, QEvent::Type type, const QPointF& pos) {
    // Qt's convention: button() names the button that caused the event, none for a move, while
    // buttons() is the state after it, so the left button is down on a press and already up on a
    // release. sendEvent delivers at once, and the effects can be checked on return.
    QMouseEvent e(type, pos, w->mapToGlobal(pos),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A click on an image pixel's corner of the measurement window's picture.
void clickPixel(frmGoniom* g, QPointF pixel) {
    // Positions are given in image pixels and multiplied by the current zoom, so the same pixel is
    // hit at every zoom: pixel 100 is at 50 when the zoom is 0.5.
    const QPointF at = pixel * g->Picture1->zoom();
    mouse(g->Picture1, QEvent::MouseMove, at);
    mouse(g->Picture1, QEvent::MouseButtonPress, at);
    mouse(g->Picture1, QEvent::MouseButtonRelease, at);
}

// The white ball's widest row: its y and its first and last pixel.
struct Span {
    // Starts as an empty span: right - left + 1 is 0, so the first white pixel found already beats
    // it.
    int y = 0, left = 0, right = -1;
};
Span widestWhiteRow(const QImage& img) {
    Span best;
    for (int y = 0; y < img.height(); ++y) {
        const uchar* line = img.constScanLine(y);
        // An 8-bit grey image is read directly from its scan line; other formats go through the
        // slower pixel lookup.
        const bool grey8 = img.format() == QImage::Format_Grayscale8;
        for (int x = 0, run = 0; x < img.width(); ++x) {
            const int g = grey8 ? line[x] : qGray(img.pixel(x, y));
            // The run counts neighbouring pixels lighter than 250 and falls back to 0 at the first
            // darker one. It starts anew on each row.
            run = g > 250 ? run + 1 : 0;
            // A strict comparison keeps the topmost of several equally wide rows. A run of 100
            // that ends at x = 149 gives left = 149 - 100 + 1 = 50.
            if (run > best.right - best.left + 1)
                best = {y, x - run + 1, x};
        }
    }
    return best;
}

}  // namespace

// QtTest runs the private slots in the order declared. A slot whose name ends in _data fills the
// table for the slot of the same name, which then runs once for each row.
class TestDicom : public QObject {
    Q_OBJECT
private slots:
    void transferSyntaxes_data();
    void transferSyntaxes();
    void windowOrDarkestToLightest_data();
    void windowOrDarkestToLightest();
    void colour_data();
    void colour();
    void firstFrameOfSeveral();
    void damagedFilesAreRefused_data();
    void damagedFilesAreRefused();
    void decoderProgramFailures_data();
    void decoderProgramFailures();
    void refusalsNamed_data();
    void refusalsNamed();
    void damagedStreamIsShownAsIncomplete();
    void recognisedByContent();
    void scaleOfTheFile_data();
    void scaleOfTheFile();
    void sampleBallMeasuresTenMillimetres();
    void fileWithoutScaleUsesTheResolution();
};

void TestDicom::transferSyntaxes_data() {
    QTest::addColumn<QByteArray>("syntax");
    QTest::addColumn<int>("bitsAllocated");
    QTest::addColumn<int>("bitsStored");
    // Lossless rows must match exactly; the others get a tolerance.
    QTest::addColumn<bool>("lossless");
    const struct {
        const char* name;
        const char* uid;
        bool lossless;
    } syntaxes[] = {{"implicit VR little endian", Syntax::ImplicitLittle, true},
                    {"explicit VR little endian", Syntax::ExplicitLittle, true},
                    {"explicit VR big endian", Syntax::ExplicitBig, true},
                    {"deflated explicit VR little endian", Syntax::Deflated, true},
                    {"RLE", Syntax::Rle, true},
                    {"JPEG lossless", Syntax::JpegLossless, true},
                    {"JPEG-LS", Syntax::JpegLs, true},
                    {"JPEG 2000", Syntax::Jpeg2000, true}};
    for (const auto& s : syntaxes) {
        // Depths of 8, 12 and 16 bits cross one byte per sample, two bytes partly used and two
        // bytes full.
        QTest::addRow("%s, 8 bits", s.name) << QByteArray(s.uid) << 8 << 8 << s.lossless;
        QTest::addRow("%s, 12 bits", s.name) << QByteArray(s.uid) << 16 << 12 << s.lossless;
        QTest::addRow("%s, 16 bits", s.name) << QByteArray(s.uid) << 16 << 16 << s.lossless;
    }
    // The lossy JPEG processes are tied to a depth: baseline codes 8 bits, extended up to 12.
    QTest::newRow("JPEG baseline, 8 bits") << QByteArray(Syntax::JpegBaseline) << 8 << 8 << false;
    QTest::newRow("JPEG extended, 12 bits")
        << QByteArray(Syntax::JpegExtended) << 16 << 12 << false;
}

void TestDicom::transferSyntaxes() {
    QFETCH(QByteArray, syntax);
    QFETCH(int, bitsAllocated);
    QFETCH(int, bitsStored);
    QFETCH(bool, lossless);
    const int w = 96, h = 64;
    // The ramp stops short of both ends of the depth, 3 to 249 for 8 bits and 3 to 4089 for 12. A
    // decoder that passed the values through without stretching them would show 3 as grey 3 and
    // not as black, and fail.
    const int lo = 3, hi = (1 << bitsStored) - 7;
    const std::vector<int> values = ramp(w, h, lo, hi);
    Spec spec = monochrome(w, h, bitsAllocated, bitsStored, values);
    spec.syntax = syntax.constData();
    const QByteArray bytes = written(spec);
    QVERIFY(Dicom::isDicom(bytes));
    const auto decoded = Pictures::decode(bytes);
    QVERIFY(decoded);
    QCOMPARE(decoded->fullSize, QSize(w, h));
    QCOMPARE(decoded->image.size(), QSize(w, h));
    // No spacing was written, so the decoder must not make up a scale.
    QVERIFY(!decoded->mmPerPixel);
    const Difference d = compare(decoded->image, values, w, lo, hi);
    if (lossless) {
        QCOMPARE(d.max, 0);
    } else {
        // Lossy coding shifts single pixels, mostly at the sharp edge of the corner block, so the
        // maximum is loose and the mean is kept tight.
        QVERIFY2(d.mean < 2 && d.max < 40, qPrintable(QString("%1 %2").arg(d.mean).arg(d.max)));
    }
}

void TestDicom::windowOrDarkestToLightest_data() {
    QTest::addColumn<QString>("photometric");
    QTest::addColumn<bool>("isSigned");
    QTest::addColumn<QVariantList>("window");   // centre, width in output units
    QTest::addColumn<QVariantList>("rescale");  // intercept, slope
    QTest::addColumn<double>("black");          // stored value shown black
    QTest::addColumn<double>("white");          // stored value shown white
    using L = QVariantList;
    // No window is given, so the expected ends are the smallest and largest values of the ramp
    // itself.
    QTest::newRow("darkest to lightest") << "MONOCHROME2" << false << L{} << L{} << 200.0 << 3000.0;
    // The DICOM window [c - 0,5 - (w - 1)/2, c - 0,5 + (w - 1)/2].
    QTest::newRow("window") << "MONOCHROME2" << false << L{1000.5, 401.0} << L{} << 800.0 << 1200.0;
    // The window applies to rescaled values: stored 800 and 1200 become -700 and -300, and -499.5
    // - 0.5 - 200 is -700.
    QTest::newRow("window after rescale")
        << "MONOCHROME2" << false << L{-499.5, 401.0} << L{-1500.0, 1.0} << 800.0 << 1200.0;
    // With slope 2 the window runs from 1600.5 to 2400.5, which is 800.25 to 1200.25 in stored
    // values. The quarter left out here moves a grey by about 0.16, within the tolerance of one.
    QTest::newRow("window with slope")
        << "MONOCHROME2" << false << L{2001.0, 801.0} << L{0.0, 2.0} << 800.0 << 1200.0;
    // Values of 12 bits with a sign reach from -2048 to 2047, so this ramp fits. Read without the
    // sign, its negative half would come out lighter than the positive one.
    QTest::newRow("signed") << "MONOCHROME2" << true << L{} << L{} << -1400.0 << 1400.0;
    // Black above white is how a row says that the picture is inverted.
    QTest::newRow("MONOCHROME1 inverted")
        << "MONOCHROME1" << false << L{} << L{} << 3000.0 << 200.0;
    QTest::newRow("MONOCHROME1 window")
        << "MONOCHROME1" << false << L{1000.5, 401.0} << L{} << 1200.0 << 800.0;
}

void TestDicom::windowOrDarkestToLightest() {
    QFETCH(QString, photometric);
    QFETCH(bool, isSigned);
    QFETCH(QVariantList, window);
    QFETCH(QVariantList, rescale);
    QFETCH(double, black);
    QFETCH(double, white);
    const int w = 80, h = 40;
    const std::vector<int> values = isSigned ? ramp(w, h, -1400, 1400) : ramp(w, h, 200, 3000);
    Spec spec = monochrome(w, h, 16, 12, values);
    spec.isSigned = isSigned;
    // A named array keeps the characters alive until the file is written; a temporary would be
    // gone at the end of the statement.
    const QByteArray pi = photometric.toLatin1();
    spec.photometric = pi.constData();
    // An empty list leaves the value unset in the spec, which is a different case from a window or
    // a rescale of zeros.
    if (!window.isEmpty())
        spec.window = std::make_pair(window[0].toDouble(), window[1].toDouble());
    if (!rescale.isEmpty())
        spec.rescale = std::make_pair(rescale[0].toDouble(), rescale[1].toDouble());
    const auto decoded = Pictures::decode(written(spec));
    QVERIFY(decoded);
    // The comparison needs its range in rising order, so the two ends are sorted and the direction
    // is passed on separately.
    const bool inverted = black > white;
    const Difference d = compare(decoded->image, values, w, std::min(black, white),
                                 std::max(black, white), inverted);
    // One grey of slack covers the rounding of half values and of window ends that are not whole
    // stored values.
    QVERIFY2(d.max <= 1, qPrintable(QString::number(d.max)));
    // The block in the corner is the lightest value: white, or black when
    // the picture is inverted, unless the window ends below it.
    const int corner = qGray(decoded->image.pixel(w - 3, 2));
    QCOMPARE(corner, inverted ? 0 : 255);
}

void TestDicom::colour_data() {
    QTest::addColumn<QString>("photometric");
    QTest::addColumn<bool>("planar");
    QTest::addColumn<QByteArray>("syntax");
    QTest::addColumn<int>("tolerance");
    QTest::addColumn<int>("bits");
    QTest::newRow("RGB") << "RGB" << false << QByteArray(Syntax::ExplicitLittle) << 0 << 8;
    QTest::newRow("RGB by planes") << "RGB" << true << QByteArray(Syntax::ExplicitLittle) << 0 << 8;
    QTest::newRow("RGB, RLE") << "RGB" << false << QByteArray(Syntax::Rle) << 0 << 8;
    QTest::newRow("RGB, JPEG 2000") << "RGB" << false << QByteArray(Syntax::Jpeg2000) << 0 << 8;
    // Going to YBR and back rounds to whole bytes twice, hence a tolerance of 2; the RGB rows must
    // come back exactly.
    QTest::newRow("YBR_FULL") << "YBR_FULL" << false << QByteArray(Syntax::ExplicitLittle) << 2
                              << 8;
    QTest::newRow("YBR_FULL_422") << "YBR_FULL_422" << false << QByteArray(Syntax::ExplicitLittle)
                                  << 2 << 8;
    QTest::newRow("RGB, 16 bits") << "RGB" << false << QByteArray(Syntax::ExplicitLittle) << 0
                                  << 16;
    QTest::newRow("RGB, 16 bits by planes")
        << "RGB" << true << QByteArray(Syntax::ExplicitLittle) << 0 << 16;
    QTest::newRow("RGB, deflated") << "RGB" << false << QByteArray(Syntax::Deflated) << 0 << 8;
}

void TestDicom::colour() {
    QFETCH(QString, photometric);
    QFETCH(bool, planar);
    QFETCH(QByteArray, syntax);
    QFETCH(int, tolerance);
    QFETCH(int, bits);
    // Four quadrants: red, green, blue and a warm grey.
    const int w = 40, h = 30;
    const QColor quadrants[4] = {QColor(220, 20, 30), QColor(10, 200, 40), QColor(25, 35, 230),
                                 QColor(180, 160, 120)};
    // The index is 0 or 1 for the left or right half, plus 2 in the lower half: pixel (25, 20)
    // takes index 3, the warm grey.
    auto colourAt = [&](int x, int y) { return quadrants[(x >= w / 2) + 2 * (y >= h / 2)]; };
    const bool ybr = photometric.startsWith("YBR_FULL");
    QByteArray planes[3];
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QColor c = colourAt(x, y);
            double v[3] = {double(c.red()), double(c.green()), double(c.blue())};
            if (ybr) {
                const double r = v[0], g = v[1], b = v[2];
                // The full range conversion used by JPEG, with the two colour differences centred
                // on 128. Red (220, 20, 30) becomes 81, 99, 227 after rounding.
                v[0] = 0.299 * r + 0.587 * g + 0.114 * b;
                v[1] = -0.168736 * r - 0.331264 * g + 0.5 * b + 128;
                v[2] = 0.5 * r - 0.418688 * g - 0.081312 * b + 128;
            }
            // The three planes are kept apart first, so that each layout below only has to choose
            // the order in which it reads them.
            for (int k = 0; k < 3; ++k)
                planes[k].append(char(std::clamp<long>(std::lround(v[k]), 0, 255)));
        }
    Spec spec;
    spec.width = w;
    spec.height = h;
    spec.samples = 3;
    const QByteArray pi = photometric.toLatin1();
    spec.photometric = pi.constData();
    spec.planar = planar;
    spec.syntax = syntax.constData();
    spec.bitsAllocated = spec.bitsStored = bits;
    // A sample of 16 bits holds the 8-bit value in both its bytes.
    const auto sample = [&](int k, int i) {
        spec.pixels.append(planes[k][i]);
        if (bits == 16)
            spec.pixels.append(planes[k][i]);
    };
    // The width is even and the colours change at x = 20, so a pair lies within one row and one
    // colour, and taking the colour of its first pixel loses nothing. This branch writes single
    // bytes, so its rows must be of 8 bits.
    if (photometric == "YBR_FULL_422") {
        // Two pixels share their colour: Y1 Y2 Cb Cr.
        for (int i = 0; i < w * h; i += 2)
            spec.pixels.append(planes[0][i])
                .append(planes[0][i + 1])
                .append(planes[1][i])
                .append(planes[2][i]);
    } else if (planar) {
        // By planes: the whole red plane, then green, then blue.
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < w * h; ++i)
                sample(k, i);
    } else {
        // By pixels: the three samples of a pixel side by side.
        for (int i = 0; i < w * h; ++i)
            for (int k = 0; k < 3; ++k)
                sample(k, i);
    }
    const auto decoded = Pictures::decode(written(spec));
    QVERIFY2(decoded, qPrintable(Pictures::lastRefusal()));
    // A picture reduced to greys is caught here, before the loop reports it as one wrong pixel.
    QVERIFY(!decoded->image.isGrayscale());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QColor got = decoded->image.pixelColor(x, y);
            const QColor want = colourAt(x, y);
            const int diff =
                std::max({std::abs(got.red() - want.red()), std::abs(got.green() - want.green()),
                          std::abs(got.blue() - want.blue())});
            QVERIFY2(
                diff <= tolerance,
                qPrintable(QString("%1,%2: %3 for %4").arg(x).arg(y).arg(got.name(), want.name())));
        }
}

void TestDicom::firstFrameOfSeveral() {
    const int w = 50, h = 30;
    const std::vector<int> first = ramp(w, h, 0, 255);
    std::vector<int> all = first;
    // The later frames are flat, 175 and then 95. Both lie within the first frame's 0 to 255, so
    // they leave the overall range unchanged, and a decoder that showed one of them would give a
    // plain grey.
    for (int frame = 1; frame < 3; ++frame)
        all.insert(all.end(), size_t(w) * h, 255 - 80 * frame);
    // One uncompressed syntax and one compressed: in the first the frames follow one another as
    // plain bytes, in the second each has to be found among coded data.
    for (const char* syntax : {Syntax::ExplicitLittle, Syntax::JpegLs}) {
        Spec spec = monochrome(w, h, 8, 8, all);
        spec.frames = 3;
        spec.syntax = syntax;
        const auto decoded = Pictures::decode(written(spec));
        QVERIFY2(decoded, syntax);
        QCOMPARE(decoded->image.size(), QSize(w, h));
        // Darkest to lightest over every frame: the first one's values.
        QCOMPARE(compare(decoded->image, first, w, 0, 255).max, 0);
    }
}

void TestDicom::damagedFilesAreRefused_data() {
    QTest::addColumn<QByteArray>("bytes");
    const std::vector<int> values = ramp(200, 150, 0, 4000);
    Spec plain = monochrome(200, 150, 16, 12, values);
    const QByteArray uncompressed = written(plain);
    plain.syntax = Syntax::JpegLs;
    const QByteArray jpegLs = written(plain);
    plain.syntax = Syntax::Jpeg2000;
    const QByteArray jpeg2000 = written(plain);
    // 128 bytes of preamble and the four letters DICM: enough to be recognised as DICOM, with no
    // data after them.
    QTest::newRow("preamble only") << uncompressed.left(132);
    QTest::newRow("header cut") << uncompressed.left(300);
    QTest::newRow("pixels cut, uncompressed") << uncompressed.left(uncompressed.size() / 2);
    // Two thirds of the file remain, so the header is whole and the coded picture ends too soon.
    QTest::newRow("pixels cut, JPEG-LS") << jpegLs.left(jpegLs.size() - jpegLs.size() / 3);
    QTest::newRow("pixels cut, JPEG 2000") << jpeg2000.left(jpeg2000.size() / 2);
    QByteArray garbled = jpegLs;
    // These two bytes open a JPEG stream. The first is FF already and the second is skipped by the
    // step of three, so the stream still starts like a JPEG and the damage lies after it.
    const qsizetype data = garbled.indexOf(QByteArray("\xFF\xD8", 2));
    QVERIFY(data > 0);
    for (qsizetype i = data; i < garbled.size(); i += 3)
        garbled[i] = char(0xFF);
    QTest::newRow("compressed data garbled") << garbled;
    QByteArray noise = uncompressed.left(132);
    // A formula and not a random generator, so the same noise comes on each run.
    for (int i = 0; i < 5000; ++i)
        noise.append(char((i * 7919 + 13) % 251));
    QTest::newRow("noise after the preamble") << noise;
    // A header that claims far more pixels than the file holds.
    Spec huge = monochrome(2, 2, 16, 16, {1, 2, 3, 4});
    QByteArray claims = written(huge);
    // The Rows element in explicit VR little endian: tag 0028,0010, type US, length 2, value 2.
    // The length of 10 is passed because the pattern holds zero bytes, which would otherwise end
    // the string.
    const QByteArray rows("\x28\x00\x10\x00US\x02\x00\x02\x00", 10);
    const qsizetype at = claims.indexOf(rows);
    QVERIFY(at > 0);
    // The value sits at offset 8, low byte first: FF 7F is 32767 rows. With 2 columns of 16 bits
    // that asks for 131068 bytes, where 8 are stored.
    claims[at + 8] = char(0xFF);
    claims[at + 9] = char(0x7F);
    QTest::newRow("rows claimed, not stored") << claims;
    // Pixel data that claims two gigabytes in a file of a few hundred bytes.
    QByteArray bomb = written(monochrome(2, 2, 16, 16, {1, 2, 3, 4}));
    // The Pixel Data element, tag 7FE0,0010 of type OW with two reserved bytes; its 32-bit length
    // follows at offset 8. The search runs from the end because the pixels come last in the file.
    const QByteArray pixelData("\xE0\x7F\x10\x00OW\x00\x00", 8);
    const qsizetype element = bomb.lastIndexOf(pixelData);
    QVERIFY(element > 0);
    // F0 FF FF 7F, low byte first, is 2147483632: an even length, as DICOM requires, and just
    // below the limit of a signed 32-bit number.
    bomb[element + 8] = char(0xF0);
    bomb[element + 9] = char(0xFF);
    bomb[element + 10] = char(0xFF);
    bomb[element + 11] = char(0x7F);
    QTest::newRow("pixel data claims two gigabytes") << bomb;
}

void TestDicom::damagedFilesAreRefused() {
    QFETCH(QByteArray, bytes);
    QVERIFY(!Pictures::decode(bytes));
    // The picture shown stays as it was.
    PictureBox box;
    // A small good picture goes in first, so that the refusal has something to leave in place:
    // both its bytes and its decoded image are checked.
    const QByteArray good = written(monochrome(4, 4, 8, 8, ramp(4, 4, 0, 255)));
    QCOMPARE(box.setPictureData(good), PictureBox::Load::Loaded);
    QCOMPARE(box.setPictureData(bytes), PictureBox::Load::Refused);
    QCOMPARE(box.pictureData(), good);
    QCOMPARE(box.image().size(), QSize(4, 4));
}

// The decoder is a program of its own: one that dies, one that hangs (the
// user cancels the wait), and one that is missing each refuse the file with
// a message, and the picture shown stays.
void TestDicom::decoderProgramFailures_data() {
    QTest::addColumn<QString>("script");  // empty: no program at all
    QTest::addColumn<int>("cancelAt");    // the wait's call the user cancels on
    QTest::addColumn<QString>("said");
    // The script reads its input to the end before it kills itself, so it dies after taking the
    // data and not while it is still being sent.
    QTest::newRow("killed") << "cat > /dev/null; kill -KILL $$" << 0
                            << "il programma che legge i file DICOM si è interrotto";
    QTest::newRow("crashed") << "cat > /dev/null; kill -SEGV $$" << 0
                             << "il programma che legge i file DICOM si è interrotto";
    // exec puts sleep in the place of the shell, so stopping the program stops the sleep itself
    // and leaves no child behind.
    QTest::newRow("stalled, cancelled") << "exec sleep 60" << 50 << "la lettura è stata annullata";
    QTest::newRow("missing") << QString() << 0 << "non si avvia";
}

void TestDicom::decoderProgramFailures() {
    QFETCH(QString, script);
    QFETCH(int, cancelAt);
    QFETCH(QString, said);
    // fx.platform collects the message boxes and the wait texts that the checks below read.
    Fixture fx;
    QTemporaryDir dir;
    // Named the long way round: the messages name it the short way.
    QVERIFY(QDir(dir.path()).mkdir("sub"));
    const QString program = dir.filePath("sub/../dentarc-dicom");
    // Without a script no file is made, and the path names a program that does not exist.
    if (!script.isEmpty()) {
        QFile f(program);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(("#!/bin/sh\n" + script + "\n").toUtf8());
        f.close();
        // The shell opens the script by name, so it must be readable as well as executable.
        QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    frmGoniom* g = forms().show<frmGoniom>();
    // The first load uses the real decoder and gives the picture that must outlast the failed one.
    QVERIFY(g->loadPicture(kDicomSample));
    const QImage before = g->Picture1->image();
    Dicom::setDecoderProgram(program);
    fx.platform.cancelWaitAtCall = cancelAt;
    QElapsedTimer clock;
    clock.start();
    const bool loaded = g->loadPicture(kDicomSample);
    // Reset before any check: a failed QVERIFY leaves the function at once, and the failing
    // program would stay in place for the tests that follow.
    Dicom::setDecoderProgram(QString());
    QVERIFY(!loaded);
    // Well under the 60 seconds of the stalled script, so waiting for it to end would fail here.
    QVERIFY(clock.elapsed() < 20000);
    QCOMPARE(fx.platform.boxes.size(), 1);
    QVERIFY2(
        fx.platform.lastText().contains(said) && fx.platform.lastText().contains("opt_sample.dcm"),
        qPrintable(fx.platform.lastText()));
    QVERIFY2(!fx.platform.lastText().contains("/../"), qPrintable(fx.platform.lastText()));
    // The wait turns the event loop every few milliseconds: fifty turns of
    // it take well under a second.
    if (cancelAt > 0)
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(g->Picture1->image(), before);
    if (cancelAt > 0)
        QCOMPARE(fx.platform.waits, QStringList{"Lettura dell'immagine DICOM in corso..."});
    // The real decoder reads it again.
    fx.platform.cancelWaitAtCall = 0;
    QVERIFY(g->loadPicture(kDicomSample));
}

// Pictures the decoder tells apart from a damaged file are refused with
// their own reason; none is shown in wrong colours.
void TestDicom::refusalsNamed_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("said");
    // Created without values, because pack handles whole bytes; 64 * 8 pixels of one bit are 64
    // bytes.
    Spec oneBit = monochrome(64, 8, 1, 1, {});
    oneBit.pixels = QByteArray(64 * 8 / 8, char(0x5A));
    QTest::newRow("1 bit") << written(oneBit) << "ha un solo bit per pixel";
    Spec wide = monochrome(8, 8, 32, 32, {});
    for (int i = 0; i < 64; ++i)
        wide.pixels.append(QByteArray::fromRawData("\x01\x02\x03\x04", 4));
    QTest::newRow("32 bits") << written(wide) << "ha più di 16 bit per campione";
    Spec colour;
    colour.width = 8;
    colour.height = 8;
    colour.samples = 3;
    colour.photometric = "RGB";
    // The same depth is accepted without compression in the colour test; it is the pairing with
    // RLE that must be refused.
    colour.bitsAllocated = colour.bitsStored = 16;
    for (int i = 0; i < 64; ++i)  // pure red
        colour.pixels.append(QByteArray::fromRawData("\xFF\xFF\x00\x00\x00\x00", 6));
    colour.syntax = Syntax::Rle;
    QTest::newRow("RGB of 16 bits, RLE") << written(colour) << "a colori di 16 bit per campione";
}

void TestDicom::refusalsNamed() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, said);
    QVERIFY(!Pictures::decode(bytes));
    // The reason is read right after the decode it belongs to, before another decode takes place.
    QVERIFY2(Pictures::lastRefusal().contains(said), qPrintable(Pictures::lastRefusal()));
}

// A JPEG 2000 stream whose decoder reports damaged data is shown with the
// warning that the picture is not whole; a sound one without.
void TestDicom::damagedStreamIsShownAsIncomplete() {
    Fixture fx;
    const int w = 128, h = 96;
    Spec spec = monochrome(w, h, 16, 12, ramp(w, h, 0, 4095));
    spec.syntax = Syntax::Jpeg2000;
    const QByteArray good = written(spec);
    // The coded data garbled past the tile's start of data, with the same
    // bytes wherever the stream starts: the file's identifiers are made
    // afresh each run and their length moves it. Some garbage stops the
    // decoder at the first packet, a refusal tested elsewhere; this one
    // leaves a picture to show.
    QByteArray bad = good;
    // The start of the JPEG 2000 stream is found first, and the second marker is searched from
    // there, so equal bytes in the DICOM header are not taken for it.
    const qsizetype stream = bad.indexOf(QByteArray("\xFF\x4F\xFF\x51", 4));
    QVERIFY(stream > 0);
    const qsizetype data = bad.indexOf(QByteArray("\xFF\x93", 2), stream);
    QVERIFY(data > stream);
    // The remainder by 255 gives 0 to 254, so the garbage holds no FF, the byte that opens a JPEG
    // 2000 marker. The last ten bytes stay as they are, which keeps the damage within the coded
    // data and off the end of the file.
    for (qsizetype i = data + 2; i < bad.size() - 10; ++i)
        bad[i] = char(((i - data) * 31 + 190) % 255);
    QTemporaryDir dir;
    writeFile(dir.filePath("sana.dcm"), good);
    writeFile(dir.filePath("danneggiata.dcm"), bad);
    frmGoniom* g = forms().show<frmGoniom>();
    QVERIFY(g->loadPicture(dir.filePath("sana.dcm")));
    // The sound file must raise no message; the single box counted after the second load then
    // belongs to the damaged one.
    QVERIFY(fx.platform.boxes.isEmpty());
    QVERIFY2(g->loadPicture(dir.filePath("danneggiata.dcm")), qPrintable(fx.platform.lastText()));
    QCOMPARE(fx.platform.boxes.size(), 1);
    QCOMPARE(fx.platform.lastText(), Pictures::incompleteWarning());
    QVERIFY(g->Picture1->isIncomplete());
}

void TestDicom::recognisedByContent() {
    QTemporaryDir dir;
    Spec spec = monochrome(64, 32, 8, 8, ramp(64, 32, 0, 255));
    spec.pixelSpacing = std::make_pair(0.25, 0.25);
    const QByteArray bytes = written(spec);
    // A misleading extension, none at all, and one in capitals: the same bytes must load alike
    // under each name.
    for (const QString name : {"radiografia.jpg", "radiografia", "RX.DCM"}) {
        writeFile(dir.filePath(name), bytes);
        PictureBox box;
        QCOMPARE(box.loadFile(dir.filePath(name)), PictureBox::Load::Loaded);
        QCOMPARE(box.image().size(), QSize(64, 32));
        // The spacing proves that the DICOM reader took the file, since a plain picture brings no
        // scale here.
        QCOMPARE(box.pictureSpacing(), std::optional<double>(0.25));
        QCOMPARE(box.pictureData(), bytes);
    }
    // A JPEG named like a DICOM file is read as the JPEG it is.
    QImage jpeg(30, 20, QImage::Format_RGB32);
    jpeg.fill(Qt::gray);
    QVERIFY(jpeg.save(dir.filePath("finto.dcm"), "JPG"));
    PictureBox box;
    QCOMPARE(box.loadFile(dir.filePath("finto.dcm")), PictureBox::Load::Loaded);
    QCOMPARE(box.image().size(), QSize(30, 20));
    QVERIFY(!box.pictureSpacing());
}

void TestDicom::scaleOfTheFile_data() {
    using P = std::optional<std::pair<double, double>>;
    QTest::addColumn<P>("pixel");
    QTest::addColumn<P>("imager");
    QTest::addColumn<std::optional<double>>("magnification");
    QTest::addColumn<std::optional<double>>("mmPerPixel");
    QTest::addColumn<QSize>("size");
    const QSize own(60, 40);
    const P none;
    const std::optional<double> noMagnification;
    // Each pair is the distance between rows, then between columns, in millimetres.
    QTest::newRow("pixel spacing")
        << P({0.1, 0.1}) << none << noMagnification << std::optional<double>(0.1) << own;
    QTest::newRow("imager spacing")
        << none << P({0.15, 0.15}) << noMagnification << std::optional<double>(0.15) << own;
    // The imager spacing is divided by the magnification, since the object lies closer to the
    // source than the imager: 0.12 / 1.2 = 0.1.
    QTest::newRow("imager spacing and magnification")
        << none << P({0.12, 0.12}) << std::optional<double>(1.2) << std::optional<double>(0.1)
        << own;
    // The pixel spacing of 0.3 is passed over and the result is 0.125 / 1.25 = 0.1.
    QTest::newRow("imager spacing before pixel spacing")
        << P({0.3, 0.3}) << P({0.125, 0.125}) << std::optional<double>(1.25)
        << std::optional<double>(0.1) << own;
    QTest::newRow("no spacing") << none << none << noMagnification << std::optional<double>()
                                << own;
    // A spacing of zero counts as no scale.
    QTest::newRow("zero spacing") << P({0.0, 0.0}) << none << noMagnification
                                  << std::optional<double>() << own;
    // Rows twice as far apart as columns: the picture grows twice as tall.
    QTest::newRow("tall pixels") << P({0.2, 0.1}) << none << noMagnification
                                 << std::optional<double>(0.1) << QSize(60, 80);
    // The finer spacing sets the scale and the other side is stretched: 60 columns at 0.25 mm
    // become 150 at 0.1 mm.
    QTest::newRow("wide pixels") << none << P({0.1, 0.25}) << noMagnification
                                 << std::optional<double>(0.1) << QSize(150, 40);
}

void TestDicom::scaleOfTheFile() {
    using P = std::optional<std::pair<double, double>>;
    // The alias is needed for QFETCH: it is a macro, and the comma in the pair type would split
    // its arguments.
    QFETCH(P, pixel);
    QFETCH(P, imager);
    QFETCH(std::optional<double>, magnification);
    QFETCH(std::optional<double>, mmPerPixel);
    QFETCH(QSize, size);
    // A bright square of 10 by 10 pixels at (20, 10).
    std::vector<int> values(60 * 40, 20);
    for (int y = 10; y < 20; ++y)
        for (int x = 20; x < 30; ++x)
            values[size_t(y) * 60 + x] = 240;
    Spec spec = monochrome(60, 40, 8, 8, values);
    spec.pixelSpacing = pixel;
    spec.imagerPixelSpacing = imager;
    spec.magnification = magnification;
    const auto decoded = Pictures::decode(written(spec));
    QVERIFY(decoded);
    QCOMPARE(decoded->fullSize, size);
    QCOMPARE(decoded->image.size(), size);
    // Compared as present or absent first. QCOMPARE leaves the test on a mismatch, so both values
    // exist when they are read below.
    QCOMPARE(bool(decoded->mmPerPixel), bool(mmPerPixel));
    // A fuzzy comparison, because a quotient such as 0.12 / 1.2 need not be exactly the double
    // 0.1.
    if (mmPerPixel)
        QVERIFY(qFuzzyCompare(*decoded->mmPerPixel, *mmPerPixel));
    // The square of 10 by 10 stored pixels keeps its real proportions.
    const double sx = size.width() / 60.0, sy = size.height() / 40.0;
    // One row and one column through the middle of the square are counted. With tall pixels sy is
    // 2, so row 30 is read and the square must be 10 wide and 20 high.
    int width = 0, height = 0;
    for (int x = 0; x < size.width(); ++x)
        width += qGray(decoded->image.pixel(x, int(15 * sy))) > 130;
    for (int y = 0; y < size.height(); ++y)
        height += qGray(decoded->image.pixel(int(25 * sx), y)) > 130;
    // Stretching blends the edges of the square, so a side may be one pixel off.
    QVERIFY2(std::abs(width - 10 * sx) <= 1 && std::abs(height - 10 * sy) <= 1,
             qPrintable(QString("%1 x %2").arg(width).arg(height)));
}

// The sample DICOM radiograph: 0,1 mm per pixel from its imager spacing and
// magnification; its 10 mm ball measures 10,0 mm without any landmark, and
// a landmark correction still applies on top.
void TestDicom::sampleBallMeasuresTenMillimetres() {
    Fixture fx;
    frmGoniom* g = forms().show<frmGoniom>();
    QVERIFY(g->loadPicture(kDicomSample));
    QCOMPARE(g->Picture1->pictureSpacing(), std::optional<double>(0.1));
    QCOMPARE(g->lblScala->text(), QString("Scala: DICOM 0,100 mm/pixel"));
    const QImage& img = g->Picture1->image();
    QCOMPARE(img.size(), QSize(2400, 1200));
    const Span ball = widestWhiteRow(img);
    // 100 pixels at 0.1 mm are the 10.0 mm expected below.
    QCOMPARE(ball.right - ball.left + 1, 100);
    auto measureBall = [&] {
        g->Command1->click();
        g->OptionDist->click();
        // Clicks fall on pixel corners, so the far end is right + 1: the distance is then the full
        // 100 pixels and not 99.
        clickPixel(g, QPointF(ball.left, ball.y + 0.5));
        clickPixel(g, QPointF(ball.right + 1, ball.y + 0.5));
        return g->Label8->text();
    };
    QCOMPARE(measureBall(), QString("10,0 mm"));
    // The resolution box does not touch a picture with its own scale, nor
    // does the held coefficient.
    g->Combo1->setEditText("300");
    forms().get<frmInput>()->TextTaratura->setText("0,9");
    QCOMPARE(measureBall(), QString("10,0 mm"));
    QCOMPARE(g->lblScala->text(), QString("Scala: DICOM 0,100 mm/pixel"));
    // A resolution off the list is said not to change the file's own scale.
    g->Combo1->setEditText("1200");
    QCOMPARE(measureBall(), QString("10,0 mm"));
    // One box in total, so the earlier change to 300 raised none and this one belongs to 1200.
    QCOMPARE(fx.platform.boxes.size(), 1);
    QVERIFY2(
        fx.platform.lastText().contains("scala propria dell'immagine DICOM (0,100 mm/pixel)") &&
            !fx.platform.lastText().contains("0,478"),
        qPrintable(fx.platform.lastText()));
    // Emptied here so that the check at the end of the test covers the steps from this point on.
    fx.platform.clear();
    g->Combo1->setEditText("200");
    // The same at another zoom.
    g->zoomTo(0.5);
    QCOMPARE(measureBall(), QString("10,0 mm"));
    g->zoomTo(1.0);
    // A landmark said to be 9 mm corrects the scale by 0,90.
    g->mnushow->trigger();
    g->Text1->setText("9");
    // The landmark itself is measured at the old scale and still reads 10,0 mm; the correction, 9
    // / 10 = 0.90, holds for what is measured after it.
    QCOMPARE(measureBall(), QString("10,0 mm"));
    QCOMPARE(g->Label15->text(), QString("10,0 mm"));
    g->Command1->click();
    g->OptionDist->click();
    clickPixel(g, QPointF(100, 100));
    clickPixel(g, QPointF(101, 100));
    QCOMPARE(g->Label25->text(), QString("0,90"));
    // The two lines differ because measures already shown keep the scale they were taken with.
    QCOMPARE(g->lblScala->text(), QString("Misure mostrate: DICOM 0,100 mm/pixel\n"
                                          "Nuove misure: DICOM 0,100 mm/pixel × repere 0,90"));
    // 100 pixels * 0.1 mm * 0.90 = 9.0 mm.
    QCOMPARE(measureBall(), QString("9,0 mm"));
    // Another resolution asks nothing on a picture with its own scale, and
    // the landmark's correction stays.
    g->Combo1->setEditText("300");
    QCOMPARE(measureBall(), QString("9,0 mm"));
    QCOMPARE(g->Label25->text(), QString("0,90"));
    // Nor does an empty one, which is no mistake there: the box says why.
    g->Combo1->setEditText(QString());
    // Leaving the box is imitated by sending the event directly, so the test does not depend on
    // the window really having the focus.
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(g->Combo1, &out);
    QCOMPARE(measureBall(), QString("9,0 mm"));
    QVERIFY2(g->Combo1->toolTip().contains("scala propria (0,100 mm/pixel)"),
             qPrintable(g->Combo1->toolTip()));
    // The reason is also given to screen readers, which do not rely on the tool tip.
    QCOMPARE(g->Combo1->accessibleDescription(), g->Combo1->toolTip());
    QVERIFY2(fx.platform.boxes.isEmpty(), qPrintable(fx.platform.lastText()));
}

// A DICOM file without a scale is measured with the resolution box, like a
// scanned film.
void TestDicom::fileWithoutScaleUsesTheResolution() {
    Fixture fx;
    QTemporaryDir dir;
    // Each stored value is 30, so darkest and lightest coincide; such a flat picture must still
    // load.
    std::vector<int> values(400 * 200, 30);
    Spec spec = monochrome(400, 200, 8, 8, values);
    writeFile(dir.filePath("senza_scala.dcm"), written(spec));
    spec.pixelSpacing = std::make_pair(0.2, 0.2);
    writeFile(dir.filePath("con_scala.dcm"), written(spec));
    frmGoniom* g = forms().show<frmGoniom>();
    // The file with a scale is loaded first, so that a scale left over from it would show in the
    // label and the measure of the second one.
    QVERIFY(g->loadPicture(dir.filePath("con_scala.dcm")));
    QCOMPARE(g->lblScala->text(), QString("Scala: DICOM 0,200 mm/pixel"));
    QVERIFY(g->loadPicture(dir.filePath("senza_scala.dcm")));
    QVERIFY(!g->Picture1->pictureSpacing());
    QCOMPARE(g->lblScala->text(), QString("Scala: 200 dpi (0,478)"));
    g->OptionDist->click();
    // 100 pixels at 96 per inch, times 0,478.
    clickPixel(g, QPointF(50, 50));
    clickPixel(g, QPointF(150, 50));
    // 100 * 25.4 / 96 * 0.478 is about 12.65, shown with one decimal. The locale formats the
    // expected text, so its decimal sign is the one the program uses.
    QCOMPARE(g->Label8->text(), QLocale().toString(100 * 25.4 / 96 * 0.478, 'f', 1) + " mm");
}

// Creates the QApplication that the widgets need and runs the slots. The moc file is included
// after it because the Q_OBJECT class is declared in this source and not in a header.
QTEST_MAIN(TestDicom)
#include "tst_dicom.moc"
