#include "optpanel.h"

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <cmath>

#include "numbers.h"
#include "platform.h"
#include "vb.h"

namespace {

// A number shown with the unit: "12,3 mm".
std::optional<double> lengthOf(QString text) {
    text = text.trimmed();
    if (text.endsWith(QLatin1String("mm")))
        text.chop(2);
    return Numbers::read(text);
}

}  // namespace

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

void OptPanel::clearValues() {
    Text1->clear();
    for (QLabel* l : {Label15, Label16, Label17})
        l->clear();
    m_landmark = m_bone = Length();
    flow();
}

void OptPanel::focusRealValue() {
    if (Text1->isVisible())
        Text1->setFocus();
}

void OptPanel::set(QLabel* label, Length* kept, const Length& length) {
    Design::setText(label, length.text);
    *kept = length;
    flow();
}

// A value grown to fit its text pushes what follows it on its row, so that
// it never runs into the next caption.
void OptPanel::flow() {
    Vb::flowRow({Label21, Text1, Label20, Label15, Command2});
    Vb::flowRow({Label19, Label17, Label18, Label16});
}

// The value behind a box: the one it was given, unless its text was changed
// since.
double OptPanel::valueOf(const QLabel* label, const Length& kept) const {
    if (label->text() == kept.text)
        return kept.value;
    return lengthOf(label->text()).value_or(0.0);
}

bool OptPanel::label15Kept() const {
    return Label15->text() == m_landmark.text;
}

bool OptPanel::label17Kept() const {
    return Label17->text() == m_bone.text;
}

OptPanel::Outcome OptPanel::transcribe(const Length& distance, bool onDemand, bool distanceMode) {
    Outcome out;
    if (!onDemand && PictureOPT->isHidden())
        return out;
    if (onDemand || distanceMode) {
        if (!onDemand && !Label16->text().isEmpty())
            out.deselectDistance = true;
        // A cleared result gives nothing to transcribe: no need to ask for
        // the landmark's value then (leaving the window clears it).
        if (Text1->text().isEmpty() && !distance.text.isEmpty()) {
            platform().MsgBox(QStringLiteral(" Devi indicare il valore reale del repere!"),
                              Mb::OKOnly);
            focusRealValue();
            Vb::setBackColor(Text1, 0x0000FFFF);
        }
        // The first distance measured is the landmark, a later different
        // one the bone.
        if (Label15->text().isEmpty())
            set(Label15, &m_landmark, distance);
        if ((onDemand || !distance.text.isEmpty()) && !Label15->text().isEmpty() &&
            distance.text != Label15->text())
            set(Label17, &m_bone, distance);
        if (Label17->text() == Label15->text())
            Label17->clear();
    }
    if (Text1->text().isEmpty() || Label15->text().isEmpty() || Label17->text().isEmpty())
        return out;
    // A cleared distance changes nothing that was computed.
    if (!onDemand && distance.text.isEmpty())
        return out;

    const auto real = Numbers::read(Text1->text());
    if (!real || !(*real >= kMinReal && *real <= kMaxReal)) {
        platform().MsgBox(QStringLiteral("Il valore reale del repere non è un numero compreso fra "
                                         "0,1 e 200 mm: correggerlo per ottenere la misura "
                                         "reale."),
                          Mb::Exclamation);
        focusRealValue();
        return out;
    }
    const double landmark = valueOf(Label15, m_landmark);
    const double bone = valueOf(Label17, m_bone);
    const double factor = landmark > 0 ? *real / landmark : 0;
    if (!(factor >= kMinFactor && factor <= kMaxFactor) || !std::isfinite(bone * factor)) {
        platform().MsgBox(QStringLiteral("Il repere misurato su OPT (%1) e il suo valore reale (%2 "
                                         "mm) sono troppo diversi: premere Cancella e misurare di "
                                         "nuovo il repere.")
                              .arg(Label15->text(), Text1->text()),
                          Mb::Exclamation);
        return out;
    }
    // The usable bone is the bone over the landmark as the picture shows
    // them, times the landmark's real size: no scale comes into it.
    const bool onPicture = label15Kept() && label17Kept() && m_landmark.picture > 0;
    const double usable = onPicture ? m_bone.picture * *real / m_landmark.picture : bone * factor;
    Design::setText(Label16, QLocale().toString(usable, 'f', 1) + QStringLiteral(" mm"));
    flow();
    if (!onDemand)
        out.calibration = Calibration{*real, onPicture ? m_landmark.picture : 0, factor};
    return out;
}
