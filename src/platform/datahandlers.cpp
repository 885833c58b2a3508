/*
 * Record-set signals are turned here into message boxes, and the user's answer into the response
 * code the set acts on. connectCommon handles three cases apart: notices that only inform, a row
 * that is gone, and a row changed elsewhere; what remains is shown and answered with ErrContinue.
 * The answer travels back through the response pointer, so the handler has to finish before the
 * emitter reads it. Sets without these handlers report through the session's reporter instead.
 */
#include "datahandlers.h"

#include <QApplication>

#include "platform.h"
#include "recordset.h"
#include "savetexts.h"
#include "storesession.h"

namespace DataHandlers {

void restoreDefaultPointer() {
    // Override cursors form a stack, and one restore removes a single level; the loop empties it
    // however many were set.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

namespace {

// A row that cannot be saved as it is: Sì answers `yes`, No drops the
// window's values, Annulla leaves the window as it is.
int askWhichToKeep(const QString& question, int defaultButton, int yes) {
    // The button constants are added into one flag value, so defaultButton has to be a flag of the
    // same kind, or 0 for the first button.
    switch (platform().MsgBox(question, Mb::YesNoCancel + Mb::Exclamation + defaultButton,
                              Platform::defaultTitle())) {
        case Mb::Yes:
            return yes;
        case Mb::No:
            return RecordSet::ErrDiscard;
        // Any answer other than Sì or No counts as Annulla, so nothing typed is lost by it.
        default:
            return RecordSet::ErrContinue;
    }
}

// A save refused because another chair saved the patient meanwhile: for
// each field both changed, the value typed here (offered first) or the one
// saved there.
int chooseEachField(RecordSet& set, const QString& text) {
    QList<Platform::Pick> picks;
    for (const RecordSet::Conflict& c : set.conflicts()) {
        const QStringList options =
            c.picture
                ? QStringList{c.here, c.there}
                : QStringList{
                      QStringLiteral("Scritto qui: \u00AB%1\u00BB").arg(c.here),
                      QStringLiteral("Salvato sull'altra postazione: \u00AB%1\u00BB").arg(c.there)};
        // Index 0, the value typed here, is preselected; the order of the options must match the
        // test on 0 below.
        picks.append({c.caption, options, 0});
    }
    // Only the first paragraph of the error text is kept, up to the first blank line; the
    // instructions for choosing take the place of the rest.
    const QString intro = text.section(QStringLiteral("\n\n"), 0, 0);
    const auto chosen = platform().ChooseEach(
        nullptr, intro + QStringLiteral("\n\n") + SaveTexts::chooseEachField(), picks);
    if (!chosen)
        return RecordSet::ErrContinue;
    QList<bool> keepHere;
    // One flag per conflict, in the order of conflicts(): choices 0, 1, 0 become true, false,
    // true.
    for (int c : *chosen)
        keepHere << (c == 0);
    // The choices must be in the set before ErrMerge is returned, since that answer refers to
    // them.
    set.chooseInConflicts(keepHere);
    return RecordSet::ErrMerge;
}

}  // namespace

void connectCommon(RecordSet* set) {
    // The set is both sender and context, so the connection ends with it and the captured pointer
    // cannot outlive it.
    QObject::connect(
        set, &RecordSet::Error, set, [set](int number, const QString& description, int* response) {
            if (number == RecordSet::kNoticeChangedElsewhere ||
                number == RecordSet::kNoticeDeletedElsewhere ||
                number == RecordSet::kNoticeChangedOutside) {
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
                *response = chooseEachField(*set, text);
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
