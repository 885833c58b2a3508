/*
 * Turns picked points into distances, oriented angles, line crossings and feet of perpendiculars,
 * and writes the measures as text. Results carry a status beside the number, so a vertical side or
 * an overflow travels to the caller as a zero-divisor condition instead of an infinite value.
 * AngoloOrientato takes two acute side angles from ArcotangenteGradi and joins them by quadrant;
 * IntersezioneRette calls it at the crossing it has found, while DistanzaDallaRetta and LatiSchema
 * rest on Distanza.
 */
#include "geometry.h"

#include <QLocale>
#include <cmath>

namespace Geometry {

// atan(1) is a quarter of pi.
const double PiGreco = 4.0 * std::atan(1.0);

QString messaggioDivisoreZero() {
    return QStringLiteral(
        "Nell'eseguire i calcoli Dentarc ha incontrato un divisore pari a zero: è necessario "
        "pertanto ripetere la localizzazione dei punti!");
}

namespace {

// The common gate for computed numbers: NaN and infinity become ZeroDivisor, so a Value status
// from here goes with a finite number.
Result value(double v) {
    if (!std::isfinite(v))
        return {Status::ZeroDivisor, 0};
    return {Status::Value, v};
}

constexpr Result kZeroDivisor{Status::ZeroDivisor, 0};
constexpr Result kEmpty{Status::Empty, 0};

bool finite(double d) {
    return std::isfinite(d);
}

// Brings an angle into 0 up to but not including 360.
double normalised(double a) {
    // fmod keeps the sign of its first argument: -90 stays -90 and needs the added turn to become
    // 270.
    double r = std::fmod(a, 360.0);
    if (r < 0)
        r += 360.0;
    // A tiny negative such as -1e-20 plus 360 rounds to exactly 360, which must read as 0.
    return r >= 360.0 ? 0.0 : r;
}

enum class Quadrant { UpperRight, UpperLeft, LowerLeft, LowerRight, None };

// Y grows downwards, so a smaller y is the upper half. Comparisons are strict: a point level with
// the vertex, or straight above or below it, has no quadrant.
Quadrant quadrantOf(double x, double y, double xv, double yv) {
    if (x > xv && y < yv)
        return Quadrant::UpperRight;
    if (x < xv && y < yv)
        return Quadrant::UpperLeft;
    if (x < xv && y > yv)
        return Quadrant::LowerLeft;
    if (x > xv && y > yv)
        return Quadrant::LowerRight;
    return Quadrant::None;
}

// The quadrant table, row by row; no row gives the empty result.
Result byTable(Quadrant qa, Quadrant qb, double a1, double a2) {
    using Q = Quadrant;
    // Each row is the counter-clockwise turn from side a to side b, with a1 and a2 measured from
    // the horizontal. Upper right at 30 and upper left at 40 point to 30 and 140, hence 180 - 40 -
    // 30 = 110.
    switch (qa) {
        case Q::UpperRight:
            switch (qb) {
                case Q::UpperRight:
                    if (a1 < a2)
                        return value(a2 - a1);
                    // Side b lies clockwise of side a, so the turn goes the long way round: 50 to
                    // 20 gives 330.
                    if (a1 > a2)
                        return value(360 + a2 - a1);
                    // Equal angles in one quadrant mean coinciding sides: no value, counted as 0
                    // later.
                    return kEmpty;
                case Q::UpperLeft:
                    return value(180 - a2 - a1);
                case Q::LowerLeft:
                    return value(180 + a2 - a1);
                case Q::LowerRight:
                    return value(360 - a2 - a1);
                default:
                    return kEmpty;
            }
        case Q::UpperLeft:
            switch (qb) {
                case Q::UpperLeft:
                    if (a1 > a2)
                        return value(a1 - a2);
                    if (a1 < a2)
                        return value(360 + a1 - a2);
                    return kEmpty;
                case Q::LowerLeft:
                    return value(a1 + a2);
                case Q::LowerRight:
                    return value(180 + a1 - a2);
                case Q::UpperRight:
                    return value(180 + a1 + a2);
                default:
                    return kEmpty;
            }
        case Q::LowerLeft:
            switch (qb) {
                case Q::LowerLeft:
                    if (a1 < a2)
                        return value(a2 - a1);
                    if (a1 > a2)
                        return value(360 - (a1 - a2));
                    return kEmpty;
                case Q::LowerRight:
                    return value(180 - a2 - a1);
                case Q::UpperRight:
                    return value(180 + a2 - a1);
                case Q::UpperLeft:
                    return value(360 - a2 - a1);
                default:
                    return kEmpty;
            }
        case Q::LowerRight:
            switch (qb) {
                case Q::LowerRight:
                    if (a1 > a2)
                        return value(a1 - a2);
                    if (a2 > a1)
                        return value(360 - (a2 - a1));
                    return kEmpty;
                case Q::UpperRight:
                    return value(a1 + a2);
                case Q::UpperLeft:
                    return value(180 + a1 - a2);
                case Q::LowerLeft:
                    return value(180 + a1 + a2);
                default:
                    return kEmpty;
            }
        case Q::None:
            break;
    }
    return kEmpty;
}

// Direction of a point counter-clockwise from the positive X axis, given its
// side angle; a point on the horizontal through the vertex lies at 0 or 180.
double direction(double x, double y, double xv, double yv, double a) {
    switch (quadrantOf(x, y, xv, yv)) {
        case Quadrant::UpperRight:
            return a;
        case Quadrant::UpperLeft:
            return 180 - a;
        case Quadrant::LowerLeft:
            return 180 + a;
        case Quadrant::LowerRight:
            return 360 - a;
        case Quadrant::None:
            break;
    }
    // AngoloOrientato has already turned away x == xv, so the point is strictly right or left
    // here.
    return x > xv ? 0.0 : 180.0;
}

}  // namespace

double DifferenzaAssoluta(double a, double b) {
    return std::fabs(a - b);
}

Result ArcotangenteGradi(double u, double v) {
    if (v == 0.0 || !finite(u) || !finite(v))
        return kZeroDivisor;
    const double ratio = u / v;
    // A very small v can overflow the ratio; atan would turn that infinity into a plausible 90.
    if (!finite(ratio))
        return kZeroDivisor;
    return value(std::atan(ratio) * 180.0 / PiGreco);
}

Result Distanza(double x1, double y1, double x2, double y2) {
    const double dx = DifferenzaAssoluta(x1, x2);
    const double dy = DifferenzaAssoluta(y1, y2);
    // Squares of huge differences may overflow to infinity, which value() reports as ZeroDivisor.
    return value(std::sqrt(dx * dx + dy * dy));
}

Result AngoloOrientato(double xv, double yv, double xa, double ya, double xb, double yb) {
    // Absolute differences give the acute angle to the horizontal, whatever the quadrant. A side
    // that is vertical, or has no length, divides by zero and ends the computation.
    const Result a1 = ArcotangenteGradi(DifferenzaAssoluta(ya, yv), DifferenzaAssoluta(xa, xv));
    if (a1.zeroDivisor())
        return kZeroDivisor;
    const Result a2 = ArcotangenteGradi(DifferenzaAssoluta(yb, yv), DifferenzaAssoluta(xb, xv));
    if (a2.zeroDivisor())
        return kZeroDivisor;
    const Quadrant qa = quadrantOf(xa, ya, xv, yv);
    const Quadrant qb = quadrantOf(xb, yb, xv, yv);
    if (qa != Quadrant::None && qb != Quadrant::None)
        return byTable(qa, qb, a1.value, a2.value);
    // A side on the horizontal through the vertex: the table has no row for
    // it, the directions give the true angle.
    const double da = direction(xa, ya, xv, yv, a1.value);
    const double db = direction(xb, yb, xv, yv, a2.value);
    if (da == db)
        return kEmpty;
    // The difference may be negative: from 45 to 0 it is -45, brought to 315.
    return value(normalised(db - da));
}

Intersection IntersezioneRette(Point p0, Point p1, Point p2, Point p3) {
    Intersection r;
    // Failure is set first, so every early return below already carries it.
    r.status = Status::ZeroDivisor;
    r.angle = kZeroDivisor;
    const double run1 = p1.x - p0.x;
    const double run2 = p3.x - p2.x;
    if (run1 == 0.0 || run2 == 0.0)
        return r;
    const double m1 = (p1.y - p0.y) / run1;
    const double m2 = (p3.y - p2.y) / run2;
    const double dm = m1 - m2;
    // Equal slopes mean parallel or coinciding lines, without a single crossing.
    if (dm == 0.0 || !finite(m1) || !finite(m2) || !finite(dm))
        return r;
    // Equates the two lines in point-slope form. For (0,0)-(4,4) and (0,4)-(4,0) the slopes are 1
    // and -1, so xi = 4 / 2 = 2 and yi = 2.
    const double xi = (p0.x * m1 - m2 * p3.x - p0.y + p3.y) / dm;
    const double yi = xi * m1 - p0.x * m1 + p0.y;
    if (!finite(xi) || !finite(yi))
        return r;
    // The crossing is stored before the angle, so it remains even if the angle fails, as when P1
    // or P3 lies on it.
    r.point = {xi, yi};
    Result angle = AngoloOrientato(xi, yi, p3.x, p3.y, p1.x, p1.y);
    if (angle.zeroDivisor())
        return r;
    // The turn from P3 to P1 depends on their order; folding keeps the angle within 180. In the
    // example above it is 270, which becomes 90.
    if (angle.status == Status::Value && angle.value > 180)
        angle.value = 360 - angle.value;
    r.angle = angle;
    r.status = angle.status;
    return r;
}

Projection DistanzaDallaRetta(Point p0, Point p1, Point p2) {
    Projection r;
    r.status = Status::ZeroDivisor;
    r.distance = kZeroDivisor;
    const double run = p1.x - p0.x;
    if (run == 0.0)
        return r;
    const double m = (p1.y - p0.y) / run;
    // The perpendicular's slope is -1 / m, so a horizontal line is refused like a vertical one.
    if (m == 0.0 || !finite(m))
        return r;
    const double k = -1.0 / m;
    const double dmk = m - k;
    if (dmk == 0.0 || !finite(k) || !finite(dmk))
        return r;
    // Crosses the line with the perpendicular through P2. For the line (0,0)-(1,1) and P2 (0,2), m
    // = 1 and k = -1: the foot is (1,1), the distance about 1.41.
    const double xf = (m * p0.x - k * p2.x - p0.y + p2.y) / dmk;
    const double yf = m * xf - m * p0.x + p0.y;
    if (!finite(xf) || !finite(yf))
        return r;
    r.foot = {xf, yf};
    // The perpendicular is never vertical here, so an equal x means P2 is its own foot: the
    // distance is empty, not a computed 0.
    r.distance = p2.x != xf ? Distanza(xf, yf, p2.x, p2.y) : kEmpty;
    r.status = r.distance.status;
    return r;
}

std::array<Result, 4> LatiSchema(Point p0, Point p1, Point p2, Point p3) {
    // Each side keeps its own status; the last one closes the figure back to P0.
    return {Distanza(p0.x, p0.y, p1.x, p1.y), Distanza(p1.x, p1.y, p2.x, p2.y),
            Distanza(p2.x, p2.y, p3.x, p3.y), Distanza(p3.x, p3.y, p0.x, p0.y)};
}

namespace {

QLocale plainLocale() {
    QLocale l;
    l.setNumberOptions(l.numberOptions() | QLocale::OmitGroupSeparator);
    return l;
}

}  // namespace

QString testoAngolo(double degrees) {
    // Rounding happens only in the text, so 359.999 reads as 360.00.
    return QLocale().toString(degrees, 'f', 2) + QStringLiteral("°");
}

QString testoLunghezza(double c, double d) {
    return QLocale().toString(c * d, 'f', 1) + QStringLiteral(" mm");
}

QString testoLunghezzaAssoluta(double c, double d) {
    const QLocale locale = plainLocale();
    // Rounds by way of the text, then reads it back with the same locale, whose decimal sign must
    // match. A product of -3.04 becomes -3.0, then 3, and is shown as "3 mm" without the trailing
    // zero.
    const QString oneDecimal = locale.toString(c * d, 'f', 1);
    const double back = std::fabs(locale.toDouble(oneDecimal));
    return locale.toString(back, 'g', QLocale::FloatingPointShortest) + QStringLiteral(" mm");
}

}  // namespace Geometry
