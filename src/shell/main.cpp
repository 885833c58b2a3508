#include <QCoreApplication>
#include <QIcon>

#include "commandline.h"
#include "qtplatform.h"
#include "regional.h"
#include "startup.h"

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // The tasks for scripts need no display.
    if (CommandLine::isHeadless(arguments)) {
        QCoreApplication app(argc, argv);
        app.setApplicationName(QStringLiteral("Dentarc"));
        return CommandLine::run(app.arguments());
    }

    DentarcApplication app(argc, argv);
    // The icon and the menu entry the desktop installed with the program.
    QGuiApplication::setDesktopFileName(QStringLiteral("it.maravel.dentarc"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("it.maravel.dentarc")));
    QtPlatform qtPlatform;
    setPlatform(&qtPlatform);
    Regional::applyItalian();

    Startup startup;
    const int code = startup.start(Startup::databasePathFrom(app.arguments()));
    if (code != Startup::kRunning)
        return code;
    const int result = app.exec();
    startup.finish();
    return result;
}
