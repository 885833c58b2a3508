#include "datahandlers.h"

#include <QApplication>

#include "platform.h"
#include "recordset.h"
#include "storesession.h"

namespace DataHandlers {

void restoreDefaultPointer() {
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

namespace {

// A row that cannot be saved as it is: Sì answers `yes`, No drops the
// window's values, Annulla leaves the window as it is.
int askWhichToKeep(const QString& question, int defaultButton, int yes) {
    switch (platform().MsgBox(question, Mb::YesNoCancel + Mb::Exclamation + defaultButton,
                              Platform::defaultTitle())) {
        case Mb::Yes:
            return yes;
        case Mb::No:
            return RecordSet::ErrDiscard;
        default:
            return RecordSet::ErrContinue;
    }
}

}  // namespace

void connectCommon(RecordSet* set) {
    QObject::connect(
        set, &RecordSet::Error, set, [](int number, const QString& description, int* response) {
            if (number == RecordSet::kNoticeChangedElsewhere ||
                number == RecordSet::kNoticeDeletedElsewhere) {
                platform().MsgBox(description, Mb::Information, Platform::defaultTitle());
                *response = RecordSet::ErrContinue;
                return;
            }
            const QString text = QStringLiteral("Intercettato errore dei dati: ") + description;
            if (number == RecordSet::kErrRowGone) {
                // Nothing typed is dropped without the user's word.
                *response = askWhichToKeep(
                    text + QStringLiteral("\n\nSalvare i dati della finestra come nuovo paziente?"
                                          "\n\nSì: diventano la scheda di un nuovo paziente."
                                          "\nNo: i dati digitati vanno persi."
                                          "\nAnnulla: la finestra resta com'è."),
                    0, RecordSet::ErrSaveAsNew);
                return;
            }
            if (number == RecordSet::kErrChangedElsewhere) {
                *response = askWhichToKeep(
                    text + QStringLiteral("\n\nSalvare i dati scritti qui al posto di quelli "
                                          "dell'altra postazione?"
                                          "\n\nSì: vale ciò che è scritto qui."
                                          "\nNo: vale ciò che ha salvato l'altra postazione, "
                                          "che viene mostrato."
                                          "\nAnnulla: la finestra resta com'è."),
                    Mb::DefaultButton3, RecordSet::ErrOverwrite);
                return;
            }
            platform().MsgBox(text, Mb::OKOnly, Platform::defaultTitle());
            *response = RecordSet::ErrContinue;
        });
    QObject::connect(set, &RecordSet::Validate, set, [](int, bool*) { restoreDefaultPointer(); });
    QObject::connect(set, &RecordSet::Reposition, set, [] { restoreDefaultPointer(); });
}

void installDefaultReporter(StoreSession& session) {
    session.setErrorReporter([](int, const QString& description) {
        platform().MsgBox(description, Mb::Critical, Platform::defaultTitle());
    });
}

}  // namespace DataHandlers
