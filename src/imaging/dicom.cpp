#include "dicom.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <cmath>
#include <cstring>

#include <csignal>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "dicomanswer.h"

// A build with AddressSanitizer reserves far more address space than any
// bound the decoder could be given: there only its time is bounded at start.
#if defined(__SANITIZE_ADDRESS__)
#define DENTARC_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DENTARC_ASAN 1
#endif
#endif

namespace Dicom {

namespace {

// The address space the decoder starts with: the program and the GDCM
// libraries, the file and the room it may be given. It bounds itself more
// tightly once it knows the file's size, then the picture's.
constexpr rlim_t kStartAddressSpace = rlim_t(6) << 30;

QString& programSet() {
    static QString path;
    return path;
}

int g_reading = 0;
bool g_stopped = false;

// Counts the decoding under way for as long as it lasts.
struct Reading {
    Reading() { ++g_reading; }
    ~Reading() { --g_reading; }
};

std::function<bool(qint64)>& waitHook() {
    static std::function<bool(qint64)> hook;
    return hook;
}

void say(QString* why, const QString& text) {
    if (why)
        *why = text;
}

const QString kCancelled = QStringLiteral("la lettura è stata annullata");

const QString kUnreadable = QStringLiteral(
    "il file DICOM non contiene un'immagine che si possa "
    "leggere");

// What the decoder's exit code says of the file.
QString refusalText(int exitCode) {
    using R = DicomDecoder::Refusal;
    switch (R(exitCode - DicomDecoder::kExitRefused)) {
        case R::OneBit:
            return QStringLiteral(
                "il file DICOM ha un solo bit per pixel (bianco e nero senza grigi): Dentarc "
                "legge le immagini DICOM da 8 a 16 bit");
        case R::WideSamples:
            return QStringLiteral(
                "il file DICOM ha più di 16 bit per campione (per esempio 32, o numeri con la "
                "virgola): Dentarc legge le immagini DICOM da 8 a 16 bit");
        case R::ColourRle16:
            return QStringLiteral(
                "il file DICOM è a colori di 16 bit per campione compresso RLE, che Dentarc non "
                "legge: i colori non sarebbero giusti");
        case R::OddSamples:
            return QStringLiteral(
                "il file DICOM non è né in scala di grigi né a tre colori (RGB o YBR)");
        case R::OutOfMemory:
            return QStringLiteral(
                "l'immagine del file DICOM richiederebbe più memoria di quella consentita (è "
                "troppo grande, o il file è danneggiato)");
        case R::Damaged:
            break;
    }
    return kUnreadable;
}

// The decoder's answer taken as it arrives, straight into the picture, so
// that the pixels are never held twice.
struct Answer {
    DicomDecoder::Header header;
    QImage image;
    qint64 got = 0;  // bytes of the header, then of the pixels
    bool wrong = false;

    qint64 pixelBytes() const { return header.stride * header.height; }
    bool complete() const {
        return !wrong && !image.isNull() && got == qint64(sizeof header) + pixelBytes();
    }

    void take(QProcess& decoder, qint64 maxPixels) {
        while (!wrong && decoder.bytesAvailable() > 0) {
            if (got < qint64(sizeof header)) {
                const qint64 n = decoder.read(reinterpret_cast<char*>(&header) + got,
                                              qint64(sizeof header) - got);
                if (n <= 0)
                    return;
                got += n;
                if (got == qint64(sizeof header))
                    start(maxPixels);
                continue;
            }
            const qint64 at = got - qint64(sizeof header);
            const qint64 n =
                decoder.read(reinterpret_cast<char*>(image.bits()) + at, pixelBytes() - at);
            if (n <= 0) {
                // More than the picture: not an answer of the decoder's.
                wrong = at == pixelBytes();
                return;
            }
            got += n;
        }
    }

    // The header known: room for the picture, rows as the decoder sends
    // them (both keep rows to four bytes).
    void start(qint64 maxPixels) {
        const DicomDecoder::Header& h = header;
        wrong = h.magic != DicomDecoder::Header::kMagic || h.ok != 1 || h.width <= 0 ||
                h.height <= 0 || (h.samples != 1 && h.samples != 3) ||
                h.stride < qint64(h.width) * h.samples || qint64(h.width) * h.height > maxPixels;
        if (wrong)
            return;
        image = QImage(h.width, h.height,
                       h.samples == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
        wrong = image.isNull() || image.bytesPerLine() != h.stride;
    }
};

}  // namespace

bool isDicom(const QByteArray& bytes) {
    return bytes.size() >= 132 && bytes.mid(128, 4) == "DICM";
}

void setDecoderProgram(const QString& path) {
    programSet() = path;
}

QString decoderProgram() {
    if (!programSet().isEmpty())
        return QDir::cleanPath(programSet());
    // Beside the program (the build), in lib/dentarc of its installation,
    // or one folder up (the tests and benchmarks of the build).
    const QString dir = QCoreApplication::applicationDirPath();
    for (const QString& candidate : {dir + QStringLiteral("/dentarc-dicom"),
                                     dir + QStringLiteral("/../lib/dentarc/dentarc-dicom"),
                                     dir + QStringLiteral("/../dentarc-dicom")}) {
        if (QFileInfo(candidate).isExecutable())
            return QDir::cleanPath(candidate);
    }
    return QDir::cleanPath(dir + QStringLiteral("/../lib/dentarc/dentarc-dicom"));
}

bool reading() {
    return g_reading > 0;
}

void stopReadings() {
    g_stopped = true;
}

void allowReadings() {
    g_stopped = false;
}

void setWaitHook(std::function<bool(qint64)> hook) {
    waitHook() = std::move(hook);
}

std::optional<Picture> decode(QIODevice& source, qint64 maxPixels, qint64 maxBytes, QString* why) {
    if (maxPixels <= 0 || maxBytes <= 0) {
        say(why, kUnreadable);
        return std::nullopt;
    }
    if (g_stopped) {
        say(why, kCancelled);
        return std::nullopt;
    }
    const Reading underWay;
    QProcess decoder;
    decoder.setProgram(decoderProgram());
    decoder.setArguments({QString::number(maxPixels), QString::number(maxBytes)});
    decoder.setProcessChannelMode(QProcess::SeparateChannels);
    decoder.setStandardErrorFile(QProcess::nullDevice());
    // A fresh process meets every page of the picture's buffers for the
    // first time: with huge pages for its heap, far fewer of them.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString tunables = environment.value(QStringLiteral("GLIBC_TUNABLES"));
    environment.insert(QStringLiteral("GLIBC_TUNABLES"),
                       (tunables.isEmpty() ? QString() : tunables + QLatin1Char(':')) +
                           QStringLiteral("glibc.malloc.hugetlb=1"));
    decoder.setProcessEnvironment(environment);
    // Bounded before it runs a single instruction of the library.
    const pid_t parent = ::getpid();
    decoder.setChildProcessModifier([parent] {
        // It ends with the program, however the program ends.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        const rlimit cpu{rlim_t(kSecondsAllowed), rlim_t(kSecondsAllowed) + 5};
        setrlimit(RLIMIT_CPU, &cpu);
#ifndef DENTARC_ASAN
        const rlimit space{kStartAddressSpace, RLIM_INFINITY};
        setrlimit(RLIMIT_AS, &space);
#endif
        const rlimit core{0, 0};
        setrlimit(RLIMIT_CORE, &core);
    });
    decoder.start(QIODevice::ReadWrite);
    if (!decoder.waitForStarted(10000)) {
        say(why, QStringLiteral("il programma che legge i file DICOM (%1) non si avvia")
                     .arg(QDir::toNativeSeparators(decoder.program())));
        return std::nullopt;
    }
    // The file goes to the decoder a piece at a time, as the pipe takes it:
    // the program never holds it whole.
    constexpr qint64 kPiece = 1 << 20;
    bool fed = false;
    const auto feed = [&] {
        while (!fed && decoder.bytesToWrite() < 4 * kPiece) {
            const QByteArray piece = source.read(kPiece);
            if (piece.isEmpty()) {
                decoder.closeWriteChannel();
                fed = true;
                return;
            }
            decoder.write(piece);
        }
    };
    feed();
    QElapsedTimer clock;
    clock.start();
    bool cancelled = false;
    bool late = false;
    Answer answer;
    // The event loop turns at least every 16 ms while the decoder works.
    while (decoder.state() != QProcess::NotRunning) {
        if (decoder.bytesToWrite() > 0)
            decoder.waitForBytesWritten(5);
        if (decoder.waitForFinished(decoder.bytesToWrite() > 0 ? 0 : 10))
            break;
        feed();
        answer.take(decoder, maxPixels);
        if (decoder.state() == QProcess::NotRunning)
            break;
        if (clock.elapsed() > qint64(kSecondsAllowed) * 1000)
            late = true;
        else if (g_stopped || (waitHook() && !waitHook()(clock.elapsed())) || g_stopped)
            cancelled = true;
        if (late || cancelled) {
            decoder.kill();
            decoder.waitForFinished(1000);
            break;
        }
    }
    if (waitHook())
        waitHook()(-1);  // the wait is over
    if (cancelled) {
        say(why, kCancelled);
        return std::nullopt;
    }
    if (late) {
        say(why, QStringLiteral("la lettura ha superato i %1 secondi: il file è danneggiato")
                     .arg(kSecondsAllowed));
        return std::nullopt;
    }
    if (decoder.exitStatus() != QProcess::NormalExit) {
        // Stopped by a fault of its own: the reading failed, which says
        // nothing of the file.
        say(why, QStringLiteral("la lettura non è riuscita: il programma che legge i file DICOM "
                                "si è interrotto (il file resta com'è; riprovare, e se si ripete "
                                "segnalarlo all'assistenza)"));
        return std::nullopt;
    }
    if (decoder.exitCode() != 0) {
        say(why, refusalText(decoder.exitCode()));
        return std::nullopt;
    }
    answer.take(decoder, maxPixels);
    if (!answer.complete() || decoder.bytesAvailable() > 0) {
        say(why, kUnreadable);
        return std::nullopt;
    }
    const DicomDecoder::Header& header = answer.header;
    Picture picture;
    picture.incomplete = header.damaged != 0;
    picture.image = std::move(answer.image);
    if (header.hasSpacing) {
        // Square pixels of the finer spacing.
        const double rows = header.rowSpacing, columns = header.columnSpacing;
        if (!(rows > 0) || !(columns > 0) || !std::isfinite(rows) || !std::isfinite(columns)) {
            say(why, kUnreadable);
            return std::nullopt;
        }
        const double finer = std::min(rows, columns);
        if (rows != columns) {
            const double w = std::round(header.width * columns / finer);
            const double h = std::round(header.height * rows / finer);
            if (w * h > double(maxPixels) || w > 32767 || h > 32767) {
                say(why, QStringLiteral("l'immagine, a pixel quadrati, sarebbe troppo grande"));
                return std::nullopt;
            }
            picture.image = picture.image.scaled(int(w), int(h), Qt::IgnoreAspectRatio,
                                                 Qt::SmoothTransformation);
        }
        picture.mmPerPixel = finer;
    }
    return picture;
}

}  // namespace Dicom
