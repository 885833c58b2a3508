#pragma once

#include "form.h"

#include <QHash>
#include <QSize>

class QAction;
class QTextBrowser;

// The user guide, read inside the program: its pages, its pictures and its
// links, without a browser of the desktop. The main menu's "Guida" and
// "Help" and the card's "Manuale" open it.
class frmGuida : public Form {
    Q_OBJECT
public:
    frmGuida();
    void Load() override;

    // Opens the guide where it is installed or built; when there is none,
    // says where the manual can be had instead. False when it is missing.
    static bool open();
    // The guide's first page, installed or built; empty when there is none.
    static QString guidePath();
    // What the message says when the guide is not there.
    static QString missingText();

    QTextBrowser* txtGuida;
    QAction* mnuIndietro;
    QAction* mnuAvanti;
    QAction* mnuInizio;
    QAction* mnuChiudi;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The pictures of the page no wider than the window: a picture wider
    // than the text is drawn smaller, in its own proportions; a narrower one
    // at its own size.
    void fitPictures();

    QHash<QString, QSize> m_pictureSizes;  // each picture's own size, by file
    int m_fittedTo = -1;                   // the width the pictures were fitted to
};
