/*
 * Sets the platform and regional settings before start-up, and enters the event loop only when
 * start-up reports kRunning; otherwise its code is the exit code.
 */
#include "qtplatform.h"
#include "regional.h"
#include "startup.h"

int main(int argc, char** argv) {
    DentarcApplication app(argc, argv);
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
