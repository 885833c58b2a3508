/*
 * Answers Qt's request for a translation from a small fixed table matched on both context and
 * source text. A null string means "not mine", and Qt then goes on to the next installed
 * translator. install() may be called again, for instance after another translation has been
 * loaded.
 */
#include "qtgaps.h"

#include <QCoreApplication>
#include <cstring>

namespace {

struct Gap {
    const char* context;
    const char* source;
    const char* italian;
};

// Qt's source texts, exactly as Qt writes them.
const Gap kGaps[] = {
    {"QAbstractFileIconProvider", "Folder", "Cartella"},
    {"QAbstractFileIconProvider", "Drive", "Unità"},
    {"QPrintSettingsOutput", "Pages", "Pagine"},
    {"QPrintSettingsOutput",
     "Specify pages or ranges separated by commas. Ranges are specified by two numbers separated "
     "by a hyphen. E.g: 3,5-7,9 prints pages 3, 5, 6, 7 and 9.",
     "Indicare le pagine o gli intervalli separati da virgole; un intervallo è dato da due numeri "
     "separati da un trattino. Per esempio 3,5-7,9 stampa le pagine 3, 5, 6, 7 e 9."},
    {"QPrintSettingsOutput", "Double Sided Printing", "Stampa fronte-retro"},
    {"QPrintSettingsOutput", "Off", "No"},
    {"QPrintSettingsOutput", "Long side binding", "Rilegatura sul lato lungo"},
    {"QPrintSettingsOutput", "Short side binding", "Rilegatura sul lato corto"},
};

}  // namespace

QString QtGaps::translate(const char* context, const char* sourceText, const char*, int) const {
    if (!context || !sourceText)
        return QString();
    for (const Gap& gap : kGaps)
        if (std::strcmp(context, gap.context) == 0 && std::strcmp(sourceText, gap.source) == 0)
            return QString::fromUtf8(gap.italian);
    return QString();
}

void QtGaps::install() {
    // Static, so it outlives the call: Qt keeps just the pointer.
    static QtGaps gaps;
    // Qt asks the translator installed last first; removing and adding it again moves it to the
    // front without listing it twice.
    QCoreApplication::removeTranslator(&gaps);
    QCoreApplication::installTranslator(&gaps);
}
