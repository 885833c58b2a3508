// Renders the program's windows offscreen on a new archive and saves a
// picture of each, so that the pictures of the user guide always show the
// windows as they are.
//
//   QT_QPA_PLATFORM=offscreen dentarc_screenshots OUTPUT_DIR [DICOM_SAMPLE]
//
// The measurement window is shown as the guide tells it: the sample
// radiograph corrected with its 10 mm landmark, and the DICOM sample with
// its own scale.

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPrinter>
#include <QRadioButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <cstdio>

#include "controls.h"
#include "database.h"
#include "form.h"
#include "frmCartellaClinica.h"
#include "frmCerca.h"
#include "frmElenco.h"
#include "frmGoniom.h"
#include "frmInizio.h"
#include "frmInput.h"
#include "frmScheda.h"
#include "measureview.h"
#include "navigation.h"
#include "picturebox.h"
#include "platform.h"
#include "regional.h"
#include "tabcontrol.h"

namespace {

bool save(QWidget* window, const QDir& dir, const QString& name) {
    const QString file = dir.filePath(name + QStringLiteral(".png"));
    if (!window->grab().save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
}

// Shows nothing and answers the file dialogs from a list, as the user of
// the guide does.
class GuidePlatform : public SilentPlatform {
public:
    std::optional<QString> ShowOpen(QWidget*, const QString&, const QString&) override {
        if (files.isEmpty())
            return std::nullopt;
        return files.takeFirst();
    }
    QStringList files;
};

// A click of the measurement window on a picture pixel (at 100%).
void click(frmGoniom* g, QPointF at) {
    for (auto type : {QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, at, g->Picture1->mapToGlobal(at),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
        QApplication::sendEvent(g->Picture1, &e);
    }
}

// Shows the picture at a zoom with a picture pixel in the middle.
void centreOn(frmGoniom* g, QPointF pixel, double zoom) {
    g->zoomTo(zoom);
    const QSize view = g->Picture1Area->viewport()->size();
    g->Picture1Area->ensureVisible(int(pixel.x() * zoom), int(pixel.y() * zoom), view.width() / 2,
                                   view.height() / 2);
}

// The white ball of a sample radiograph: its widest row, first pixel and
// width.
struct Ball {
    int y = 0, left = 0, width = 0, bottom = 0;
};
Ball findBall(const QImage& img) {
    Ball b;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0, run = 0; x < img.width(); ++x) {
            run = qGray(img.pixel(x, y)) > 250 ? run + 1 : 0;
            if (run > b.width)
                b = {y, x - run + 1, run, y};
        }
    while (b.bottom + 1 < img.height() &&
           qGray(img.pixel(b.left + b.width / 2, b.bottom + 1)) > 250)
        ++b.bottom;
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: dentarc_screenshots OUTPUT_DIR [DICOM_SAMPLE]\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());
    GuidePlatform guide;
    setPlatform(&guide);
    Regional::applyItalian();
    QTemporaryDir dir;
    Database db;
    QString error;
    if (!db.open(dir.filePath(QStringLiteral("Dentarc.db")), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    Database::setCurrent(&db);
    ShellNavigator::install();

    bool ok = true;
    ok &= save(forms().show<frmInizio>(), out, QStringLiteral("menu"));
    ok &= save(forms().show<frmScheda>(), out, QStringLiteral("scheda"));
    frmCerca* search = forms().show<frmCerca>();
    search->TXTCerca->setText(QStringLiteral("Pa"));
    search->fillList();
    search->cboCerca->setCurrentIndex(0);
    ok &= save(search, out, QStringLiteral("cerca"));
    ok &= save(forms().show<frmElenco>(), out, QStringLiteral("elenco"));
    frmCartellaClinica* chart = forms().show<frmCartellaClinica>();
    // The tabs the guide shows: the first, the diary and the pictures.
    for (int tab : {0, 5, 8}) {
        chart->SSTab1->setCurrentIndex(tab);
        ok &= save(chart, out, QStringLiteral("cartella-%1").arg(tab));
    }
    ok &= save(forms().show<frmInput>(), out, QStringLiteral("intestazione"));
    chart->SSTab1->setCurrentIndex(8);
    forms().show(chart);
    chart->processPicture(chart->Image4[1]);
    frmGoniom* measure = forms().find<frmGoniom>();
    measure->resize(1280, 800);
    measure->zoomToFit();
    ok &= save(measure, out, QStringLiteral("misura"));
    // The correction with the 10 mm landmark, as the guide tells it.
    measure->zoomTo(1.0);
    measure->mnushow->trigger();
    measure->Text1->setText(QStringLiteral("10"));
    const Ball ball = findBall(measure->Picture1->image());
    click(measure, QPointF(ball.left, ball.y));
    click(measure, QPointF(ball.left + ball.width, ball.y));
    click(measure, QPointF(100, 100));
    const double crest = ball.bottom + 4;
    const double x = ball.left + ball.width / 2.0;
    click(measure, QPointF(x, crest));
    click(measure, QPointF(x, crest + 15.1 / 0.478 * 96 / 25.4));
    // The pointer moves on: the factor's box is shown.
    QMouseEvent move(QEvent::MouseMove, QPointF(x + 40, crest), QPointF(), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(measure->Picture1, &move);
    centreOn(measure, QPointF(x, crest), 0.6);
    ok &= save(measure, out, QStringLiteral("misura-opt"));
    if (argc > 2) {
        // "Load picture" with the DICOM sample; the OPT panel hidden.
        measure->mnunasc->trigger();
        guide.files << QString::fromLocal8Bit(argv[2]);
        measure->Command16->click();
        ok &= measure->Picture1->pictureSpacing().has_value();
        const Ball dicomBall = findBall(measure->Picture1->image());
        measure->Command1->click();
        measure->OptionDist->click();
        click(measure, QPointF(dicomBall.left, dicomBall.y + 0.5));
        click(measure, QPointF(dicomBall.left + dicomBall.width, dicomBall.y + 0.5));
        centreOn(measure, QPointF(dicomBall.left, dicomBall.y), 0.6);
        ok &= save(measure, out, QStringLiteral("misura-dicom"));
    }
    forms().unloadAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Database::setCurrent(nullptr);
    return ok ? 0 : 1;
}
