/*
 * Holds one measurement as plain data and turns clicked pixel points into results. Points gather
 * until their number is exactly what the mode takes; evaluate() then converts them to picture
 * millimetres and fills the slots of m_results, each with its own coefficient and scale, so text
 * and real value can be worked out later without the window. transcribe() reads only the first
 * length slot, so it has to run after an evaluation and before clear(). The landmark, bone and
 * usable bone live apart from the results and outlast a change of mode.
 */
#include "measurement.h"

#include <QLocale>
#include <cmath>

#include "numbers.h"

using Geometry::Point;

// evaluate() compares this count for equality, so a point too many blocks the result just as a
// missing one does.
int Measurement::pointsOf(Mode mode) {
    switch (mode) {
        case Mode::Distance:
            return 2;
        case Mode::Projection:
        case Mode::Angle:
            return 3;
        case Mode::Outline:
        case Mode::Intersection:
            return 4;
        case Mode::None:
            break;
    }
    return 0;
}

// The sign of a Length survives here; only AbsoluteLength drops it. With coefficient 0.5 and
// picture -8, the first gives -4 and the second 4.
double Measurement::Value::real() const {
    switch (format) {
        case Format::Angle:
            return picture;
        case Format::Length:
            return coefficient * picture;
        case Format::AbsoluteLength:
            return std::fabs(coefficient * picture);
    }
    return picture;
}

QString Measurement::Value::text() const {
    switch (format) {
        case Format::Angle:
            return Geometry::testoAngolo(picture);
        case Format::Length:
            return Geometry::testoLunghezza(coefficient, picture);
        case Format::AbsoluteLength:
            return Geometry::testoLunghezzaAssoluta(coefficient, picture);
    }
    return QString();
}

// Setting the mode already in force also drops its points and results.
void Measurement::setMode(Mode mode) {
    m_mode = mode;
    clear();
}

void Measurement::addPoint(const QPointF& pixels) {
    m_points.append(pixels);
}

// The round trip through float discards the digits beyond single precision, so results are
// computed from the same coordinates the user sees listed.
double Measurement::listed(double millimetres) {
    return double(float(millimetres));
}

Point Measurement::point(int i) const {
    // value() yields a (0, 0) point for an index out of range, which lets evaluate() fetch four
    // points in modes that take fewer.
    const QPointF p = m_points.value(i);
    return {listed(Geometry::pixelsToMillimetres(p.x())),
            listed(Geometry::pixelsToMillimetres(p.y()))};
}

void Measurement::clear() {
    m_points.clear();
    for (auto& r : m_results)
        r.reset();
}

// The angle slot is left out, so an intersection, which fills nothing else, counts as having no
// lengths.
bool Measurement::hasLengths() const {
    for (int s = FirstLength; s < kSlots; ++s)
        if (m_results[s])
            return true;
    return false;
}

// The first filled slot is enough, because evaluate() gives the same scale to each length it
// stores.
QString Measurement::lengthScale() const {
    for (int s = FirstLength; s < kSlots; ++s)
        if (m_results[s])
            return m_results[s]->scale;
    return QString();
}

Measurement::Evaluation Measurement::evaluate(double c, const QString& scale) {
    Evaluation out;
    // Old results go before the count is checked, so an incomplete set of points leaves empty
    // slots, not stale values.
    for (auto& r : m_results)
        r.reset();
    if (pointCount() != pointsOf(m_mode))
        return out;
    const auto length = [&](Format format, double picture) {
        return Value{format, picture, c, scale};
    };
    // Results are reset again because a mode may have stored some before failing: Projection fills
    // its first length before it knows about the second.
    const auto failed = [&] {
        for (auto& r : m_results)
            r.reset();
        out.zeroDivisor = true;
        out.segments.clear();
        return out;
    };
    const Point p0 = point(0), p1 = point(1), p2 = point(2), p3 = point(3);
    switch (m_mode) {
        case Mode::Distance: {
            const Geometry::Result d = Geometry::Distanza(p0.x, p0.y, p1.x, p1.y);
            if (d.zeroDivisor())
                return failed();
            m_results[FirstLength] = length(Format::Length, d.number());
            out.segments = {{p0, p1}};
            break;
        }
        case Mode::Angle: {
            const Geometry::Result a =
                Geometry::AngoloOrientato(p0.x, p0.y, p1.x, p1.y, p2.x, p2.y);
            if (a.zeroDivisor())
                return failed();
            // An angle does not depend on the scale, hence coefficient 1 and no scale name.
            m_results[AngleSlot] = Value{Format::Angle, a.number(), 1, QString()};
            m_results[FirstLength] =
                length(Format::Length, Geometry::Distanza(p0.x, p0.y, p1.x, p1.y).number());
            m_results[SecondLength] =
                length(Format::Length, Geometry::Distanza(p0.x, p0.y, p2.x, p2.y).number());
            // p0 is the vertex: both sides are measured and drawn from it.
            out.segments = {{p1, p0}, {p2, p0}};
            out.drawnAlways = true;
            break;
        }
        case Mode::Intersection: {
            const Geometry::Intersection r = Geometry::IntersezioneRette(p0, p1, p2, p3);
            if (r.status == Geometry::Status::ZeroDivisor)
                return failed();
            m_results[AngleSlot] = Value{Format::Angle, r.angle.number(), 1, QString()};
            // The last two segments join the crossing to the second point of each pair, so the
            // drawing reaches it even when it lies outside the clicked segments.
            out.segments = {{p0, p1}, {p2, p3}, {r.point, p1}, {r.point, p3}};
            break;
        }
        case Mode::Projection: {
            m_results[FirstLength] =
                length(Format::Length, Geometry::Distanza(p0.x, p0.y, p1.x, p1.y).number());
            const Geometry::Projection r = Geometry::DistanzaDallaRetta(p0, p1, p2);
            if (r.status == Geometry::Status::ZeroDivisor)
                return failed();
            m_results[SecondLength] = length(Format::AbsoluteLength, r.distance.number());
            out.segments = {{p0, p1}, {r.foot, p2}};
            out.drawnAlways = true;
            break;
        }
        case Mode::Outline: {
            const auto sides = Geometry::LatiSchema(p0, p1, p2, p3);
            // All four sides are checked before the first is stored.
            for (const Geometry::Result& s : sides)
                if (s.zeroDivisor())
                    return failed();
            m_results[FirstLength] = length(Format::AbsoluteLength, sides[0].number());
            m_results[SecondLength] = length(Format::Length, sides[1].number());
            m_results[ThirdLength] = length(Format::AbsoluteLength, sides[2].number());
            m_results[FourthLength] = length(Format::Length, sides[3].number());
            out.segments = {{p0, p1}, {p0, p3}, {p1, p2}, {p3, p2}};
            break;
        }
        case Mode::None:
            break;
    }
    return out;
}

// --- the OPT correction ----------------------------------------------------

QString Measurement::usableText(double millimetres) {
    return QLocale().toString(millimetres, 'f', 1) + QStringLiteral(" mm");
}

// Only this empties m_usable here; clear() and setMode() leave it alone.
void Measurement::clearCorrection() {
    m_landmark.reset();
    m_bone.reset();
    m_usable.reset();
}

Measurement::Length Measurement::firstLength() const {
    const std::optional<Value>& first = m_results[FirstLength];
    if (!first)
        return Length();
    // The picture length is made unsigned here because AbsoluteLength removes the sign only in
    // real() and text(), not in the stored value.
    return {first->text(), first->real(), std::fabs(first->picture)};
}

Measurement::Transcription Measurement::transcribe(bool onDemand, bool distanceMode,
                                                   bool panelShown, const QString& realValue) {
    Transcription out;
    if (!onDemand && !panelShown)
        return out;
    const Length distance = firstLength();
    const auto shown = [](const std::optional<Length>& l) { return l ? l->text : QString(); };
    // An empty text stands for no length, as firstLength() returns it when the slot is empty.
    const auto kept = [](const Length& l) {
        return l.text.isEmpty() ? std::nullopt : std::optional<Length>(l);
    };
    if (onDemand || distanceMode) {
        if (!onDemand && m_usable)
            out.deselectDistance = true;
        // A cleared result gives nothing to transcribe: no need to ask for
        // the landmark's value then (leaving the window clears it).
        if (realValue.isEmpty() && !distance.text.isEmpty())
            out.realValueMissing = true;
        // The first distance measured is the landmark, a later different
        // one (as shown) the bone.
        if (!m_landmark)
            m_landmark = kept(distance);
        // On demand, an empty distance also gets through and empties the bone. Measuring the
        // landmark again gives the same text and leaves the bone as it was.
        if ((onDemand || !distance.text.isEmpty()) && m_landmark &&
            distance.text != m_landmark->text)
            m_bone = kept(distance);
        // Texts are compared, not values, so two lengths that read alike count as one. Two absent
        // lengths also match, which is harmless.
        if (shown(m_bone) == shown(m_landmark))
            m_bone.reset();
    }
    if (realValue.isEmpty() || !m_landmark || !m_bone)
        return out;
    // A cleared distance changes nothing that was computed.
    if (!onDemand && distance.text.isEmpty())
        return out;

    const auto real = Numbers::read(realValue);
    // The range test is written as a negation so that NaN is refused too.
    if (!real || !(*real >= kMinReal && *real <= kMaxReal)) {
        out.realValueOutOfRange = true;
        return out;
    }
    // A landmark measured as 10 mm and really 8 mm gives 0.8, which is accepted; a real 1 mm gives
    // 0.1, below kMinFactor. A measured length that is not positive gives 0 and is refused the
    // same way.
    const double factor = m_landmark->value > 0 ? *real / m_landmark->value : 0;
    if (!(factor >= kMinFactor && factor <= kMaxFactor) || !std::isfinite(m_bone->value * factor)) {
        out.tooDifferent = true;
        return out;
    }
    // The usable bone is the bone over the landmark as the picture shows
    // them, times the landmark's real size: no scale comes into it.
    m_usable = m_landmark->picture > 0 ? m_bone->picture * *real / m_landmark->picture
                                       : m_bone->value * factor;
    // A transcription on demand computes the usable bone but hands back no calibration.
    if (!onDemand)
        out.calibration = Calibration{*real, m_landmark->picture, factor};
    return out;
}
