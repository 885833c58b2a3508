#include "datahandlers.h"

#include <QApplication>

#include "platform.h"
#include "recordset.h"

namespace DataHandlers {

void restoreDefaultPointer() {
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

void connectCommon(RecordSet* set) {
    QObject::connect(
        set, &RecordSet::Error, set, [](int, const QString& description, int* response) {
            platform().MsgBox(QStringLiteral("Intercettato errore dei dati:") + description,
                              Mb::OKOnly, Platform::defaultTitle());
            *response = RecordSet::ErrContinue;
        });
    QObject::connect(set, &RecordSet::Validate, set, [](int, bool*) { restoreDefaultPointer(); });
    QObject::connect(set, &RecordSet::Reposition, set, [] { restoreDefaultPointer(); });
}

void installDefaultReporter() {
    RecordSet::setDefaultErrorReporter([](int, const QString& description) {
        platform().MsgBox(description, Mb::Critical, Platform::defaultTitle());
    });
}

}  // namespace DataHandlers
