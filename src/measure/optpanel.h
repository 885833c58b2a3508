#pragma once

#include <QString>
#include <optional>

#include "design.h"

class QFrame;
class QLabel;
class QLineEdit;
class QAbstractButton;

// The OPT panel of the measurement window: the landmark's real value, the
// landmark and the bone as measured, and the real usable bone. It turns a
// landmark of known size into the correction factor of the scale.
class OptPanel {
public:
    explicit OptPanel(const Design::Controls& controls);

    // A length as shown in a result box, with the value it was made from
    // (texts keep one decimal; the computation keeps every digit).
    struct Length {
        QString text;
        double value = 0;
        double picture = 0;  // the same length in picture millimetres (0: unknown)
    };

    // The landmark's real length and its length on the picture.
    struct Calibration {
        double realMm = 0;
        double pictureMm = 0;
        double factor = 0;  // real over measured: the correction of the scale used
    };

    // What a transcription asks of the window.
    struct Outcome {
        bool deselectDistance = false;  // a result is shown: "Distanza" goes off
        std::optional<Calibration> calibration;
    };

    // A distance of mode "Distanza" (or, on demand, the one on display) goes
    // to the landmark or to the bone; with the real value, the landmark and
    // the bone known, the real usable bone is computed.
    Outcome transcribe(const Length& distance, bool onDemand, bool distanceMode);

    // Empties the real value and the three lengths.
    void clearValues();
    void focusRealValue();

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

    // The landmark's real value is taken between these, in millimetres.
    static constexpr double kMinReal = 0.1;
    static constexpr double kMaxReal = 200.0;
    // A landmark measured more than five times larger or smaller than it is
    // was not measured right.
    static constexpr double kMinFactor = 0.2;
    static constexpr double kMaxFactor = 5.0;

private:
    void set(QLabel* label, Length* kept, const Length& length);
    void flow();
    double valueOf(const QLabel* label, const Length& kept) const;
    bool label15Kept() const;
    bool label17Kept() const;

    Length m_landmark;
    Length m_bone;
};
