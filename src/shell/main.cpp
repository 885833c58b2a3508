#include <QCoreApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "commandline.h"
#include "qtgaps.h"
#include "qtplatform.h"
#include "regional.h"
#include "startup.h"

namespace {

// While the application connects to the display, Qt's messages are held: a
// display that does not answer ends in Qt's own abort, in English, so it is
// said in Italian instead and the program ends with 1, as with no display.
struct HeldMessage {
    QtMsgType type;
    QString text;
};
std::vector<HeldMessage>* heldMessages = nullptr;
QtMessageHandler previousHandler = nullptr;

QString displayName() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (!qEnvironmentVariableIsEmpty(name))
            return qEnvironmentVariable(name);
    return QString();
}

void holdWhileConnecting(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n",
                     QStringLiteral("Lo schermo \"%1\" non risponde: Dentarc non può aprire le "
                                    "sue finestre. Avviarlo dal desktop; senza schermo si possono "
                                    "usare solo i comandi (dentarc --help).")
                         .arg(displayName())
                         .toLocal8Bit()
                         .constData());
        std::fflush(stderr);
        std::_Exit(1);
    }
    heldMessages->push_back({type, text});
}

}  // namespace

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine::Request request = CommandLine::read(arguments);
    switch (request.kind) {
        case CommandLine::Request::Kind::Wrong:
            std::fprintf(stderr, "%s\n", request.message.toLocal8Bit().constData());
            return 2;
        case CommandLine::Request::Kind::Help:
            std::printf("%s\n", CommandLine::helpText().toLocal8Bit().constData());
            return 0;
        case CommandLine::Request::Kind::Version:
            std::printf("Dentarc %s\n", DENTARC_VERSION);
            return 0;
        case CommandLine::Request::Kind::Task: {
            // The tasks for scripts need no display.
            QCoreApplication app(argc, argv);
            app.setApplicationName(QStringLiteral("Dentarc"));
            return CommandLine::run(app.arguments());
        }
        case CommandLine::Request::Kind::Windows:
            break;
    }
    // Without a display the windows cannot open: said, not a crash.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fprintf(
            stderr, "%s\n",
            QStringLiteral("Dentarc ha bisogno di uno schermo: avviarlo dal desktop. Senza "
                           "schermo si possono usare solo i comandi (dentarc --help).")
                .toLocal8Bit()
                .constData());
        return 1;
    }

    std::vector<HeldMessage> held;
    heldMessages = &held;
    previousHandler = qInstallMessageHandler(holdWhileConnecting);
    DentarcApplication app(argc, argv);
    qInstallMessageHandler(previousHandler);
    heldMessages = nullptr;
    for (const HeldMessage& m : held)
        qt_message_output(m.type, QMessageLogContext(), m.text);
    // The icon and the menu entry the desktop installed with the program.
    QGuiApplication::setDesktopFileName(QStringLiteral("it.maravel.dentarc"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("it.maravel.dentarc")));
    QtPlatform qtPlatform;
    setPlatform(&qtPlatform);
    Regional::applyItalian();

    Startup startup;
    Regional::loadQtItalian();
    QtGaps::install();
    const int code = startup.start(request.database);
    if (code != Startup::kRunning)
        return code;
    const int result = app.exec();
    startup.finish();
    return result;
}
