#pragma once

#include <QString>

#include "design.h"

class QFrame;
class QLabel;
class QLineEdit;
class QAbstractButton;
class Measurement;

// The OPT panel of the measurement window: the landmark's real value as
// typed, and the landmark, the bone and the real usable bone as the
// measurement holds them. It shows what the measurement computed and tells
// the user what keeps the correction from being made.
class OptPanel {
public:
    explicit OptPanel(const Design::Controls& controls);

    // Shows the landmark, the bone and the usable bone of `measurement`.
    void show(const Measurement& measurement);
    // Empties the real value and the three lengths on screen.
    void clearValues();
    void focusRealValue();

    // The user is told, and the real value's box waits for the value.
    void askRealValue();
    void realValueOutOfRange();
    void tooDifferent(const QString& landmark);

    QFrame* PictureOPT;
    QLabel* Label21;
    QLineEdit* Text1;
    QLabel* Label20;
    QLabel* Label15;  // the landmark as measured
    QAbstractButton* Command2;
    QLabel* Label19;
    QLabel* Label17;  // the bone as measured
    QLabel* Label18;
    QLabel* Label16;  // the real usable bone

private:
    void flow();
};
