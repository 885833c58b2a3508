/*
 * Carries out the requests of the screens to open one another. Most methods fetch the target form,
 * place it on the patient where needed, then show it and hide the window that asked. Where the
 * target can refuse, it is asked first, so a refusal leaves the user where he was. A current
 * patient with id 0 counts as none.
 */
#include "navigation.h"

#include "frmStoria.h"
#include "platform.h"

#include "form.h"
#include "frmCartellaClinica.h"
#include "frmCerca.h"
#include "frmElenco.h"
#include "frmGoniom.h"
#include "frmInizio.h"
#include "frmInput.h"
#include "frmPunti.h"
#include "frmScheda.h"
#include "sync.h"

void ShellNavigator::install() {
    // Static, so the pointer given to the registry stays valid after install() returns.
    static ShellNavigator navigator;
    frmInizio::registerAsMainMenu();
    forms().setNavigator(&navigator);
}

namespace {

// Shows the target, then hides the window that asked for it.
void instead(Form* target, Form* from) {
    forms().show(target);
    // A null from, or a window that asks for itself, leaves nothing to hide.
    if (from && from != target)
        forms().hide(from);
}

}  // namespace

void ShellNavigator::showCard(Form* from) {
    frmScheda* card = forms().get<frmScheda>();
    if (!card->showCurrentPatient())
        return;
    // The card comes after the window that leaves it has gone.
    if (from && from != card)
        forms().hide(from);
    forms().show(card);
}

Navigator::Opening ShellNavigator::openPatient(Form* from, qint64 id) {
    frmScheda* card = forms().get<frmScheda>();
    const Opening opening = card->openPatient(id);
    // With another result the asking window stays, and the caller learns the reason from the
    // return value.
    if (opening == Opening::Opened)
        instead(card, from);
    return opening;
}

bool ShellNavigator::showChart(Form* from) {
    const CurrentPatient& patient = forms().currentPatient();
    if (patient.id() == 0)
        return false;
    frmCartellaClinica* chart = forms().get<frmCartellaClinica>();
    if (!chart->showPatient(patient.id()))
        return false;
    instead(chart, from);
    return true;
}

void ShellNavigator::showList(Form* from) {
    // A list loaded before reads its rows again as it is shown.
    const bool loaded = forms().isLoaded<frmElenco>();
    // Whether the list was loaded is asked before this call, since afterwards it would be loaded
    // in either case.
    frmElenco* list = forms().get<frmElenco>();
    if (loaded)
        list->readAgainWhenShown();
    instead(list, from);
}

void ShellNavigator::showSearch(Form* from) {
    instead(forms().get<frmCerca>(), from);
}

void ShellNavigator::showSettings(Form* from) {
    instead(forms().get<frmInput>(), from);
}

void ShellNavigator::showHistory(Form*) {
    if (forms().currentPatient().id() == 0) {
        platform().MsgBox(QStringLiteral("La storia delle modifiche è quella di un paziente "
                                         "salvato: questa scheda non lo è ancora."),
                          Mb::Information);
        return;
    }
    forms().show<frmStoria>();
}

void ShellNavigator::showMeasurement(Form* from, const ChartPicture& picture) {
    if (from)
        forms().hide(from);
    frmGoniom* goniom = forms().show<frmGoniom>();
    // Handed over once the window is shown and the asking one hidden.
    goniom->receiveChartPicture(picture);
}

void ShellNavigator::placeLandmarkSheet() {
    const qint64 id = forms().currentPatient().id();
    // With no current patient the sheet is neither fetched nor moved.
    if (id != 0)
        SeekPatient(*forms().get<frmPunti>()->Data1, QString::number(id));
}

void ShellNavigator::loadSettings() {
    // The returned form is not used: the call is made only to have it loaded, and shows nothing.
    forms().get<frmInput>();
}
