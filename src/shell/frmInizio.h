#pragma once

#include <QList>

#include "form.h"

class QAction;
class QFrame;
class QLabel;

// The main menu, hub of the screens.
class frmInizio : public Form {
    Q_OBJECT
public:
    frmInizio();
    // Makes this the window every screen's "Menu" returns to.
    static void registerAsMainMenu();

    void Activate() override;
    void Deactivate() override;
    void closeBox() override;
    bool escapeCloses() const override { return false; }
    // It stands in the middle of the screen and cannot be moved.
    bool remembersPlace() const override { return false; }

    QFrame* Frame2;
    QLabel* Image1;
    QLabel* LblElab;
    QLabel* lblNuovo;
    QLabel* lblElenco;
    QLabel* lblCerca;
    QLabel* Label2;
    QAction* mnuguida;
    QAction* MNUINFO;
    QAction* mnustart;
    // "A&rchivio": a copy of the archive now, the restore of one, and the
    // second folder the copies go to.
    QAction* mnuCopia;
    QAction* mnuRipristina;
    QAction* mnuCopiaAncheIn;
    // "Archivio condiviso...": the server the chairs share, for this computer.
    QAction* mnuCondiviso;
    // "&Guida": the user guide, in a window of the program.
    QAction* mnuGuida;

    // The five command labels, top to bottom.
    QList<QLabel*> commandLabels() const;

    static constexpr quint32 kRestText = 0x00808000;
    static constexpr quint32 kHoverText = 0x00FFFF00;
    static constexpr quint32 kDimText = 0x00404000;
    static constexpr quint32 kPressedBack = 0x00FFFFFF;
    static constexpr quint32 kActiveBack = 0x00000000;
    static constexpr quint32 kInactiveBack = 0x8000000F;

    static QString firstStepsText();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void labelClicked(QLabel* label);
    void hoverLabel(QLabel* label);
    void restTextColour();
    void showAbout();
};
