// Starts the program on an archive as a user would (an offer of values kept
// from before is left for later), types a telephone number on the card of
// patient 1 (or the text into the card's field FIELD) and says "pronto" on
// its standard output once the recovery record holds what this run typed;
// then it runs until it is ended. A test ends it with a signal and looks at
// what the archive kept. Given a DICOM file and a decoder program, it then
// opens the file in the measurement window, so that the end finds the
// picture being read.
//
//   dentarc_typist DATABASE TEXT [FIELD [DICOM DECODER]]

#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "database.h"
#include "dicom.h"
#include "form.h"
#include "frmGoniom.h"
#include "frmScheda.h"
#include "frmSplash.h"
#include "platform.h"
#include "qtplatform.h"
#include "recovery.h"
#include "regional.h"
#include "startup.h"
#include "sync.h"

namespace {

// Nobody answers its boxes, but a picture's wait turns the event loop as
// the program's own does.
class TypistPlatform : public SilentPlatform {
public:
    bool waitCancellable(const QString& text, qint64 elapsedMs) override {
        return m_real.waitCancellable(text, elapsedMs);
    }

private:
    QtPlatform m_real;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: dentarc_typist DATABASE NUMBER\n");
        return 2;
    }
    DentarcApplication app(argc, argv);
    TypistPlatform silent;
    setPlatform(&silent);
    Regional::applyItalian();
    Startup startup;
    if (startup.start(QString::fromLocal8Bit(argv[1])) != Startup::kRunning)
        return 3;
    // The splash would hand over to the main menu, whose refresh saves the card.
    if (frmSplash* splash = forms().find<frmSplash>())
        splash->Timer1->stop();
    frmScheda* card = forms().show<frmScheda>();
    if (!SeekPatient(*card->Data1, QStringLiteral("1")))
        return 4;
    QLineEdit* phone = card->txtFields[argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 5];
    phone->setFocus(Qt::TabFocusReason);
    phone->selectAll();
    QTest::keyClicks(phone, QString::fromLocal8Bit(argv[2]));

    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const auto kept = Recovery::kept(startup.database().connection());
        if (std::none_of(kept.cbegin(), kept.cend(),
                         [](const Recovery::Entry& e) { return e.run == Recovery::thisRun(); }))
            return;
        poll.stop();
        std::printf("pronto\n");
        std::fflush(stdout);
        if (argc > 5) {
            Dicom::setDecoderProgram(QString::fromLocal8Bit(argv[5]));
            forms().show<frmGoniom>()->loadPicture(QString::fromLocal8Bit(argv[4]));
        }
    });
    poll.start(50);
    const int result = app.exec();
    startup.finish();
    return result;
}
