// Renders the program's windows offscreen on a new archive and saves a
// picture of each, so that the pictures of the user guide always show the
// windows as they are.
//
//   QT_QPA_PLATFORM=offscreen dentarc_screenshots OUTPUT_DIR

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPrinter>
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
#include "frmPunti.h"
#include "frmScheda.h"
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

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: dentarc_screenshots OUTPUT_DIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());
    SilentPlatform silent;
    setPlatform(&silent);
    Regional::applyItalian();
    QTemporaryDir dir;
    Database db;
    QString error;
    if (!db.open(dir.filePath(QStringLiteral("Dentarc.db")), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    Database::setCurrent(&db);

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
    for (int tab = 0; tab < chart->SSTab1->count(); ++tab) {
        chart->SSTab1->setCurrentIndex(tab);
        ok &= save(chart, out, QStringLiteral("cartella-%1").arg(tab));
    }
    ok &= save(forms().show<frmPunti>(), out, QStringLiteral("punti"));
    chart->SSTab1->setCurrentIndex(8);
    forms().show(chart);
    chart->processPicture(chart->Image4[1]);
    frmGoniom* measure = forms().find<frmGoniom>();
    measure->mnushow->trigger();
    measure->zoomToFit();
    ok &= save(measure, out, QStringLiteral("misura"));
    forms().unloadAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Database::setCurrent(nullptr);
    return ok ? 0 : 1;
}
