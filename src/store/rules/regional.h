#pragma once

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

// The regional conventions of the program (dates day/month/year, decimal
// comma) come from the default QLocale, which the start-up sets to Italian.
// Tests may set another default to exercise a decimal point.
namespace Regional {

inline void applyItalian() {
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
}

// Qt's own texts (the file and print dialogs, the text menus, the command
// line's help) in Italian, from the translations Debian installs with Qt;
// false when they are not there. Needs the application object.
inline bool loadQtItalian() {
    static QTranslator translator;
    if (!translator.isEmpty())
        return true;
    if (!translator.load(QLocale(QLocale::Italian, QLocale::Italy), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    return QCoreApplication::installTranslator(&translator);
}

}  // namespace Regional
