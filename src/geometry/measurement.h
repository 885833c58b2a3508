#pragma once

#include <QPointF>
#include <QString>
#include <QVector>
#include <array>
#include <optional>

#include "geometry.h"

// One measurement on a picture, without any window: the mode, the points
// clicked (in pixels of the picture itself), each result with the value it
// was computed from and the scale it was computed at, and the OPT
// correction: the landmark and the bone as measured, and the real usable
// bone. The measurement window and its OPT panel show what this holds and
// never read a number back from a caption.
class Measurement {
public:
    enum class Mode { None, Distance, Outline, Projection, Angle, Intersection };
    // The points a mode takes.
    static int pointsOf(Mode mode);

    // How a result is written in its box.
    enum class Format {
        Angle,           // degrees, two decimals
        Length,          // real millimetres, one decimal
        AbsoluteLength,  // the same without sign, as short as its one decimal allows
    };

    // A result: the picture's own value (picture millimetres, or degrees),
    // the coefficient it was turned into real millimetres with, and the
    // scale that coefficient came from.
    struct Value {
        Format format = Format::Length;
        double picture = 0;
        double coefficient = 1;
        QString scale;

        // Real millimetres (degrees for an angle), every digit kept.
        double real() const;
        // As its box shows it, in the regional format.
        QString text() const;
    };

    // The result boxes of the window, in order: the angle, then the four
    // lengths (the first is the distance of mode "Distanza").
    enum Slot { AngleSlot = 0, FirstLength, SecondLength, ThirdLength, FourthLength, kSlots };

    Mode mode() const { return m_mode; }
    // Another mode starts afresh: no point, no result.
    void setMode(Mode mode);

    void addPoint(const QPointF& pixels);
    int pointCount() const { return m_points.size(); }
    QPointF pixelsOf(int i) const { return m_points.value(i); }
    // A point in picture millimetres, as the lists of points show it: in
    // single precision.
    Geometry::Point point(int i) const;
    static double listed(double millimetres);

    // Drops the points and the results; the OPT correction stays.
    void clear();

    // What an evaluation gives the window to draw.
    struct Evaluation {
        bool zeroDivisor = false;
        // The construction of the result, in picture millimetres.
        QVector<QPair<Geometry::Point, Geometry::Point>> segments;
        // Whether the construction is drawn also when the measurement is
        // evaluated again from the window's background.
        bool drawnAlways = false;
    };
    // Computes the results of the mode from its points, at `coefficient`
    // real millimetres per picture millimetre coming from `scale`. On the
    // zero-divisor condition nothing is kept: the caller tells the user and
    // clears.
    Evaluation evaluate(double coefficient, const QString& scale);

    const std::optional<Value>& result(Slot slot) const { return m_results[slot]; }
    bool hasLengths() const;
    // The scale of the lengths shown; empty when none is.
    QString lengthScale() const;

    // --- the OPT correction ------------------------------------------------

    // A length of the OPT panel: as shown, with what it was computed from.
    struct Length {
        QString text;
        double value = 0;    // real millimetres
        double picture = 0;  // picture millimetres
    };
    // The landmark's calibration: its real length and its length on the
    // picture; the factor is real over measured.
    struct Calibration {
        double realMm = 0;
        double pictureMm = 0;
        double factor = 0;
    };
    // What a transcription asks of the window.
    struct Transcription {
        bool deselectDistance = false;  // a result is shown: "Distanza" goes off
        bool realValueMissing = false;  // the user is asked for the landmark's value
        bool realValueOutOfRange = false;
        bool tooDifferent = false;  // landmark and real value disagree past reason
        std::optional<Calibration> calibration;
    };

    // The landmark's real value is taken between these, in millimetres.
    static constexpr double kMinReal = 0.1;
    static constexpr double kMaxReal = 200.0;
    // A landmark measured more than five times larger or smaller than it
    // is was not measured right.
    static constexpr double kMinFactor = 0.2;
    static constexpr double kMaxFactor = 5.0;

    // The first length (of mode "Distanza", or on demand whatever it is)
    // goes to the landmark or to the bone; with the real value (as typed),
    // the landmark and the bone known, the real usable bone is computed.
    // `panelShown`: the OPT panel is on screen (else only a transcription
    // on demand is made).
    Transcription transcribe(bool onDemand, bool distanceMode, bool panelShown,
                             const QString& realValue);

    const std::optional<Length>& landmark() const { return m_landmark; }
    const std::optional<Length>& bone() const { return m_bone; }
    // The real usable bone, in millimetres.
    std::optional<double> usable() const { return m_usable; }
    static QString usableText(double millimetres);
    // Empties the landmark, the bone and the usable bone.
    void clearCorrection();

private:
    void setFirstLength(const Value& value);
    Length firstLength() const;

    Mode m_mode = Mode::None;
    QVector<QPointF> m_points;
    std::array<std::optional<Value>, kSlots> m_results;
    std::optional<Length> m_landmark;
    std::optional<Length> m_bone;
    std::optional<double> m_usable;
};
