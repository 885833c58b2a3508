// The measurement window with a large radiograph: loading a 6000 x 3000 JPEG
// against decoding the same file with QImageReader alone; loading a 6000 x
// 3000 DICOM of 16 bits against GDCM's own decode of it to 8 bits; the
// repaint of a frame while zooming and panning; the cost of a mouse move
// over the picture (with the coefficient upkeep) against the same event sent
// to a plain widget.
//
//   dentarc_bench_measure [google benchmark flags]

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <cstdio>

#include <gdcmImageReader.h>

#include "database.h"
#include "dicomwriter.h"
#include "form.h"
#include "frmGoniom.h"
#include "frmInizio.h"
#include "measureview.h"
#include "navigation.h"
#include "qtplatform.h"
#include "ratioreporter.h"
#include "regional.h"
#include "windowbench.h"

namespace {

// The benchmark functions receive only their state, so main shares the inputs through these
// globals and fills them before any benchmark runs.
QString g_jpeg;
// Index 0 is the uncompressed file and 1 the JPEG lossless one; the benchmarks pick one with their
// argument, and main labels its results in the same order.
QString g_dicom[2];
frmGoniom* g_window = nullptr;

// A radiograph-like 6000 x 3000 picture: gradients, shapes and grain.
QImage makeRadiograph() {
    QImage img(6000, 3000, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 6000, 3000);
    g.setColorAt(0, QColor(30, 30, 30));
    g.setColorAt(1, QColor(140, 140, 140));
    p.fillRect(img.rect(), g);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 40; ++i) {
        p.setBrush(QColor(200, 200, 205));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(300 + i * 135, 900, 100, 900), 40, 40);
    }
    // Painting has to end before the loop below writes to the pixels directly.
    p.end();
    // The fixed seed gives the same grain on each run, so timings from different runs decode the
    // same content.
    QRandomGenerator rng(6000);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            // bounded(13) yields 0 to 12, so the grain shifts a pixel by -6 to +6: a background
            // grey of 30 becomes 24 to 36. The clamp keeps the sum within a byte.
            const int v = qBound(0, qGray(line[x]) + int(rng.bounded(13)) - 6, 255);
            line[x] = qRgb(v, v, v);
        }
    }
    return img;
}

QString makeJpeg(const QString& dir, const QImage& img) {
    const QString path = dir + QStringLiteral("/opt-6000x3000.jpg");
    img.save(path, "JPG", 90);
    return path;
}

// The same picture as a unit writes it: 12 bits in 16, with its window.
QString makeDicom(const QString& dir, const QImage& img, const char* syntax, const char* name) {
    DicomWriter::Spec spec = DicomWriter::fromGrey(img);
    spec.syntax = syntax;
    // BM_LoadDicomIntoMeasurementWindow takes a missing spacing as a failed load, so the file has
    // to carry one.
    spec.imagerPixelSpacing = std::make_pair(0.1, 0.1);
    const QString path = dir + QStringLiteral("/") + QString::fromLatin1(name);
    QFile f(path);
    const auto bytes = DicomWriter::write(spec);
    // An empty result, a file that does not open and a short write all end in the same message.
    // The path is returned even then, and the failure shows up later in the benchmarks that read
    // the file.
    if (!bytes || !f.open(QIODevice::WriteOnly) || f.write(*bytes) != bytes->size())
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return path;
}

// The event is delivered synchronously, so the receiver's handling falls inside the timed loop.
// Positions change on each call and stay within x 100 to 599 and y 100 to 399, inside the 800 x
// 600 plain widget; i = 501 gives (101, 301).
void sendMove(QWidget* w, int i) {
    const QPointF pos(100 + (i % 500), 100 + (i % 300));
    QMouseEvent e(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void BM_DecodeWithQImageReader(benchmark::State& state) {
    for (auto _ : state) {
        // The reader is made anew in each iteration, so opening the file counts as part of the
        // decode.
        QImageReader reader(g_jpeg);
        QImage img = reader.read();
        benchmark::DoNotOptimize(img.bits());
    }
}

void BM_LoadIntoMeasurementWindow(benchmark::State& state) {
    for (auto _ : state) {
        g_window->loadPicture(g_jpeg);
        benchmark::DoNotOptimize(g_window->Picture1->image().bits());
    }
}

// GDCM alone: the file read and decoded, its window applied through a table
// into an 8-bit picture.
void BM_DicomDecodeWithGdcm(benchmark::State& state) {
    const QString path = g_dicom[state.range(0)];
    for (auto _ : state) {
        gdcm::ImageReader reader;
        reader.SetFileName(path.toLocal8Bit().constData());
        if (!reader.Read()) {
            state.SkipWithError("GDCM cannot read the file");
            return;
        }
        const gdcm::Image& image = reader.GetImage();
        std::vector<char> buffer(image.GetBufferLength());
        image.GetBuffer(buffer.data());
        const int width = int(image.GetColumns()), height = int(image.GetRows());
        // One entry for each 12-bit value, scaled with integer division: 0 gives 0, 2048 gives 127
        // and 4095 gives 255.
        std::vector<uchar> table(4096);
        for (int v = 0; v < 4096; ++v)
            table[size_t(v)] = uchar(v * 255 / 4095);
        QImage out(width, height, QImage::Format_Grayscale8);
        const auto* values = reinterpret_cast<const quint16*>(buffer.data());
        for (int y = 0; y < height; ++y) {
            // QImage may pad its rows, so each one is fetched by scanLine, while GDCM's buffer is
            // indexed as tightly packed 16-bit samples. The mask keeps the index inside the
            // table's 4096 entries.
            uchar* line = out.scanLine(y);
            for (int x = 0; x < width; ++x)
                line[x] = table[values[qint64(y) * width + x] & 0x0FFF];
        }
        benchmark::DoNotOptimize(out.bits());
    }
}

void BM_LoadDicomIntoMeasurementWindow(benchmark::State& state) {
    const QString path = g_dicom[state.range(0)];
    for (auto _ : state) {
        g_window->loadPicture(path);
        benchmark::DoNotOptimize(g_window->Picture1->image().bits());
    }
    // Checked once after the loop, so that the test adds nothing to the measured time.
    if (!g_window->Picture1->pictureSpacing())
        state.SkipWithError("the DICOM file was not loaded");
}

// The picture's viewport painted whole, as the screen would show it.
void paintFrame(QImage& frame) {
    QWidget* viewport = g_window->Picture1Area->viewport();
    // The caller keeps the frame between calls, so it is allocated on the first one and again only
    // if the viewport changes size.
    if (frame.size() != viewport->size())
        frame = QImage(viewport->size(), QImage::Format_ARGB32_Premultiplied);
    viewport->render(&frame);
    benchmark::DoNotOptimize(frame.bits());
}

// One frame of zooming: the next zoom step around a point, and the frame
// painted.
void BM_ZoomFrame(benchmark::State& state) {
    g_window->loadPicture(g_dicom[0]);
    // Neighbouring steps differ by a factor of 1.25, also from the last 0.8 back to the first 1.0,
    // so the cycle repeats without a jump or a drift in zoom.
    const double zooms[] = {1.0, 1.25, 1.5625, 1.25, 1.0, 0.8, 0.64, 0.512, 0.64, 0.8};
    int i = 0;
    QImage frame;
    for (auto _ : state) {
        g_window->zoomTo(zooms[i++ % 10], QPointF(400, 300));
        paintFrame(frame);
    }
    state.counters["viewport_px"] = g_window->Picture1Area->viewport()->width();
}

// One frame of panning at a zoom (in percent): the picture scrolled by 40
// pixels and the frame painted.
void BM_PanFrame(benchmark::State& state) {
    g_window->loadPicture(g_dicom[0]);
    g_window->zoomTo(state.range(0) / 100.0);
    QScrollBar* h = g_window->Picture1Area->horizontalScrollBar();
    int step = 40;
    QImage frame;
    for (auto _ : state) {
        // The direction turns before the bar would be clamped at an end, where the frame would be
        // painted without scrolling. At value 20 with step -40 the target is -20, so the step
        // becomes +40 and the bar moves to 60.
        if (h->value() + step > h->maximum() || h->value() + step < 0)
            step = -step;
        h->setValue(h->value() + step);
        paintFrame(frame);
    }
}

void BM_MouseMoveOnPlainWidget(benchmark::State& state) {
    QWidget plain;
    // Qt withholds moves without a pressed button from a widget that does not track the mouse, and
    // the baseline would then miss the delivery itself.
    plain.setMouseTracking(true);
    plain.resize(800, 600);
    int i = 0;
    for (auto _ : state)
        sendMove(&plain, ++i);
}

void BM_MouseMoveOverPicture(benchmark::State& state) {
    g_window->Picture1->setImage(QImage(3000, 1500, QImage::Format_RGB32));
    int i = 0;
    for (auto _ : state)
        sendMove(g_window->Picture1, ++i);
}

BENCHMARK(BM_DecodeWithQImageReader)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_LoadIntoMeasurementWindow)->Unit(benchmark::kMillisecond)->MinTime(3.0);
// The arguments are indexes into g_dicom, and main looks the results up by the same "/0" and "/1"
// suffixes.
BENCHMARK(BM_DicomDecodeWithGdcm)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_LoadDicomIntoMeasurementWindow)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);
BENCHMARK(BM_ZoomFrame)->Unit(benchmark::kMillisecond);
// The arguments are zooms in percent: 50 becomes a factor of 0.5.
BENCHMARK(BM_PanFrame)->Arg(100)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MouseMoveOnPlainWidget)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MouseMoveOverPicture)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Must precede the QApplication, which chooses its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt is shown the program name alone; the remaining arguments are left for
    // benchmark::Initialize.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QtPlatform qtPlatform;
    setPlatform(&qtPlatform);
    QTemporaryDir dir;
    Database db;
    if (!WindowBench::openArchive(dir, db))
        return 1;
    // All three files come from this one picture, so the JPEG and DICOM figures rest on the same
    // content.
    const QImage radiograph = makeRadiograph();
    g_jpeg = makeJpeg(dir.path(), radiograph);
    g_dicom[0] =
        makeDicom(dir.path(), radiograph, DicomWriter::Syntax::ExplicitLittle, "opt-6000x3000.dcm");
    g_dicom[1] = makeDicom(dir.path(), radiograph, DicomWriter::Syntax::JpegLossless,
                           "opt-6000x3000-jpeg-lossless.dcm");
    g_window = forms().show<frmGoniom>();
    // The window's size determines the viewport, and with it the number of pixels each zoom and
    // pan frame paints.
    g_window->resize(1600, 1000);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double decode = reporter.time("BM_DecodeWithQImageReader");
    const double load = reporter.time("BM_LoadIntoMeasurementWindow");
    const double plain = reporter.time("BM_MouseMoveOnPlainWidget");
    const char* syntaxes[2] = {"uncompressed", "JPEG lossless"};
    for (int k = 0; k < 2; ++k) {
        const std::string arg = "/" + std::to_string(k);
        const double gdcm = reporter.time(("BM_DicomDecodeWithGdcm" + arg).c_str());
        const double ours = reporter.time(("BM_LoadDicomIntoMeasurementWindow" + arg).c_str());
        // Without a positive baseline time there is nothing to divide by, so the ratio is left
        // out.
        if (gdcm > 0)
            std::printf(
                "\nLoading a 6000 x 3000 16-bit DICOM (%s) into the window / GDCM's own "
                "decode to 8 bits: %.3f (target <= 1.3)",
                syntaxes[k], ours / gdcm);
    }
    std::printf(
        "\nZoom frame: %.1f ms; pan frame at 100%%: %.1f ms, 50%%: %.1f ms, 200%%: %.1f "
        "ms (target < 16 ms)\n",
        reporter.time("BM_ZoomFrame"), reporter.time("BM_PanFrame/100"),
        reporter.time("BM_PanFrame/50"), reporter.time("BM_PanFrame/200"));
    const double move = reporter.time("BM_MouseMoveOverPicture");
    if (decode > 0 && plain > 0) {
        std::printf(
            "\nLoading a 6000 x 3000 JPEG into the window / QImageReader alone: %.3f "
            "(target <= 1.2)\n",
            load / decode);
        std::printf(
            "Mouse move over the picture / over a plain widget: %.2f (%.1f us, target "
            "< 1000 us)\n",
            move / plain, move);
    }
    forms().unloadAll();
    // No event loop runs here, so deletions posted by unloading are carried out by hand, while the
    // database, the platform and the application still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    benchmark::Shutdown();
    return 0;
}
