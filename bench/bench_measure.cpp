// The measurement window with a large radiograph: loading a 6000 x 3000 JPEG
// against decoding the same file with QImageReader alone, and the cost of a
// mouse move over the picture (with the coefficient upkeep) against the same
// event sent to a plain widget.
//
//   dentarc_bench_measure [google benchmark flags]

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>

#include "database.h"
#include "form.h"
#include "frmGoniom.h"
#include "measureview.h"
#include "qtplatform.h"
#include "ratioreporter.h"
#include "regional.h"

namespace {

QString g_jpeg;
frmGoniom* g_window = nullptr;

// A radiograph-like 6000 x 3000 picture: gradients, shapes and grain.
QString makeJpeg(const QString& dir) {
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
    p.end();
    QRandomGenerator rng(6000);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const int v = qBound(0, qGray(line[x]) + int(rng.bounded(13)) - 6, 255);
            line[x] = qRgb(v, v, v);
        }
    }
    const QString path = dir + QStringLiteral("/opt-6000x3000.jpg");
    img.save(path, "JPG", 90);
    return path;
}

void sendMove(QWidget* w, int i) {
    const QPointF pos(100 + (i % 500), 100 + (i % 300));
    QMouseEvent e(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void BM_DecodeWithQImageReader(benchmark::State& state) {
    for (auto _ : state) {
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

void BM_MouseMoveOnPlainWidget(benchmark::State& state) {
    QWidget plain;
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
BENCHMARK(BM_MouseMoveOnPlainWidget)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MouseMoveOverPicture)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QtPlatform qtPlatform;
    setPlatform(&qtPlatform);
    Regional::applyItalian();
    QTemporaryDir dir;
    Database db;
    QString error;
    if (!db.open(dir.filePath(QStringLiteral("Dentarc.db")), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    Database::setCurrent(&db);
    g_jpeg = makeJpeg(dir.path());
    g_window = forms().show<frmGoniom>();

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double decode = reporter.time("BM_DecodeWithQImageReader");
    const double load = reporter.time("BM_LoadIntoMeasurementWindow");
    const double plain = reporter.time("BM_MouseMoveOnPlainWidget");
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
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    benchmark::Shutdown();
    return 0;
}
