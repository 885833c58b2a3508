// The memory the measurement window takes for the largest pictures of each
// kind it accepts: for each, the file is loaded into the window as from
// "Carica immagine" and the process's peak resident memory over the load is
// read from /proc, against the shown picture's own size at one byte a pixel
// (the baseline: what showing it needs at the least). Targets: a peak under
// 600 MB and under twice the shown picture plus 100 MB. The decoder
// program's own peak (DICOM) is read from the children's usage.
//
//   dentarc_bench_memory

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include <sys/resource.h>

#include "database.h"
#include "dicomwriter.h"
#include "form.h"
#include "frmGoniom.h"
#include "measureview.h"
#include "navigation.h"
#include "qtplatform.h"
#include "regional.h"
#include "windowbench.h"

namespace {

// Kilobytes of the process's status line `key` (VmHWM, VmRSS).
qint64 status(const char* key) {
    QFile file("/proc/self/status");
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').first().toLongLong();
    return -1;
}

// The peak from now on starts at what is resident now.
void resetPeak() {
    QFile refs("/proc/self/clear_refs");
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

struct Case {
    const char* name;
    QString file;
};

QString save(const QImage& image, const QString& path, const char* format) {
    if (!image.save(path, format))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return path;
}

QString grey16(const QString& dir, int side, const char* format, const char* name) {
    QImage image(side, side, QImage::Format_Grayscale16);
    for (int y = 0; y < side; ++y) {
        auto* row = reinterpret_cast<quint16*>(image.scanLine(y));
        for (int x = 0; x < side; ++x)
            row[x] = quint16((x * 7 + y * 3) & 0xffff);
    }
    return save(image, dir + "/" + name, format);
}

QString palette(const QString& dir, int side) {
    QImage image(side, side, QImage::Format_Indexed8);
    QVector<QRgb> colours;
    for (int i = 0; i < 256; ++i)
        colours << qRgb(i, 255 - i, (i * 3) & 0xff);
    image.setColorTable(colours);
    for (int y = 0; y < side; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < side; ++x)
            row[x] = uchar((x / 16 + y / 16) & 0xff);
    }
    return save(image, dir + "/palette.png", "PNG");
}

QString dicom(const QString& dir, int width, int height, int frames, const char* name) {
    DicomWriter::Spec spec;
    spec.width = width;
    spec.height = height;
    spec.frames = frames;
    spec.bitsAllocated = 16;
    spec.bitsStored = 12;
    spec.pixels.resize(qsizetype(width) * height * frames * 2);
    auto* samples = reinterpret_cast<quint16*>(spec.pixels.data());
    for (qsizetype i = 0; i < qsizetype(width) * height * frames; ++i)
        samples[i] = quint16((i * 13) & 0xfff);
    const auto bytes = DicomWriter::write(spec);
    const QString path = dir + "/" + name;
    QFile out(path);
    if (!bytes || !out.open(QIODevice::WriteOnly) || out.write(*bytes) != bytes->size())
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SilentPlatform silent;
    setPlatform(&silent);
    QTemporaryDir dir;
    Database db;
    if (!WindowBench::openArchive(dir, db))
        return 1;
    const QString d = dir.path();
    const std::vector<Case> cases = {
        {"palette PNG 14000 x 14000", palette(d, 14000)},
        {"16-bit grey PNG 10000 x 10000", grey16(d, 10000, "PNG", "grey16.png")},
        {"16-bit grey TIFF 10000 x 10000", grey16(d, 10000, "TIFF", "grey16.tif")},
        {"16-bit DICOM 14000 x 14000", dicom(d, 14000, 14000, 1, "large.dcm")},
        {
            "16-bit DICOM of 400 frames of 512 x 512",
            dicom(d, 512, 512, 400, "frames.dcm"),
        },
    };
    frmGoniom* window = forms().show<frmGoniom>();
    window->resize(1600, 1000);
    std::printf("%-42s %10s %10s %10s %10s %8s\n", "picture", "shown MB", "peak MB", "target",
                "held MB", "result");
    bool allMet = true;
    for (const Case& c : cases) {
        window->Picture1->clearPicture();
        QCoreApplication::processEvents();
        const qint64 before = status("VmRSS:");
        resetPeak();
        const bool loaded = window->loadPicture(c.file);
        window->Picture1->grab();
        const double peak = double(status("VmHWM:") - before) / 1024;
        const double held = double(status("VmRSS:") - before) / 1024;
        // What the window keeps of it, at one byte a sample.
        const double shown = double(window->Picture1->image().sizeInBytes()) / (1024 * 1024);
        const double target = std::min(600.0, 2 * shown + 100);
        const bool met = loaded && peak <= target;
        allMet = allMet && met;
        std::printf("%-42s %10.0f %10.0f %10.0f %10.0f %8s\n", c.name, shown, peak, target, held,
                    !loaded ? "refused"
                    : met   ? "met"
                            : "OVER");
    }
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    std::printf("\nThe DICOM decoder's own peak: %.0f MB\n", double(children.ru_maxrss) / 1024);
    std::printf("Peak / shown picture at one byte a pixel: targets met for %s\n",
                allMet ? "every picture" : "some pictures only (OVER above)");
    forms().unloadAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
