/*
 * Fills the OPT panel from a Measurement and words the messages that ask the user for a usable
 * real value. It computes and checks nothing itself: callers decide which message applies. Changes
 * to the value labels end in flow(), which lays the two rows out again.
 */
#include "optpanel.h"

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>

#include "measurement.h"
#include "platform.h"
#include "vb.h"

// The widgets are found by their names in the design table and are borrowed; this class does not
// delete them.
OptPanel::OptPanel(const Design::Controls& c)
    : PictureOPT(c.get<QFrame>("PictureOPT")),
      Label21(c.get<QLabel>("Label21")),
      Text1(c.get<QLineEdit>("Text1")),
      Label20(c.get<QLabel>("Label20")),
      Label15(c.get<QLabel>("Label15")),
      Command2(c.get<QAbstractButton>("Command2")),
      Label19(c.get<QLabel>("Label19")),
      Label17(c.get<QLabel>("Label17")),
      Label18(c.get<QLabel>("Label18")),
      Label16(c.get<QLabel>("Label16")) {}

// A length the measurement does not hold blanks its label, so no earlier result lingers. The typed
// real value in Text1 is left alone.
void OptPanel::show(const Measurement& m) {
    Design::setText(Label15, m.landmark() ? m.landmark()->text : QString());
    Design::setText(Label17, m.bone() ? m.bone()->text : QString());
    Design::setText(Label16, m.usable() ? Measurement::usableText(*m.usable()) : QString());
    flow();
}

void OptPanel::clearValues() {
    Text1->clear();
    for (QLabel* l : {Label15, Label16, Label17})
        l->clear();
    flow();
}

void OptPanel::focusRealValue() {
    if (Text1->isVisible())
        Text1->setFocus();
}

void OptPanel::askRealValue() {
    platform().MsgBox(QStringLiteral(" Devi indicare il valore reale del repere!"), Mb::OKOnly);
    focusRealValue();
    Vb::setBackColor(Text1, 0x0000FFFF);
}

void OptPanel::realValueOutOfRange() {
    platform().MsgBox(QStringLiteral("Il valore reale del repere non è un numero compreso fra "
                                     "0,1 e 200 mm: correggerlo per ottenere la misura reale."),
                      Mb::Exclamation);
    focusRealValue();
}

void OptPanel::tooDifferent(const QString& landmark) {
    // Both texts go into one arg() call, so a "%1" typed by the user is not taken for a
    // placeholder.
    platform().MsgBox(QStringLiteral("Il repere misurato su OPT (%1) e il suo valore reale (%2 "
                                     "mm) sono troppo diversi: premere Cancella e misurare di "
                                     "nuovo il repere.")
                          .arg(landmark, Text1->text()),
                      Mb::Exclamation);
}

// A value grown to fit its text pushes what follows it on its row, so that
// it never runs into the next caption.
void OptPanel::flow() {
    // Each list runs from left to right as designed. Label17 ends at 1800 + 960 = 2760, exactly
    // where Label18 begins, so any growth there needs the push.
    Vb::flowRow({Label21, Text1, Label20, Label15, Command2});
    Vb::flowRow({Label19, Label17, Label18, Label16});
}
