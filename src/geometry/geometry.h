#pragma once

#include <QString>
#include <array>

// The computations of the measuring modes. Points are in picture millimetres
// (origin top left, X to the right, Y downwards); "counter-clockwise" means
// as seen on the screen. Every computation is in double precision: single
// precision slopes of near-vertical lines cost almost a degree.
namespace Geometry {

struct Point {
    double x = 0;
    double y = 0;
};

// A computation either gives a value, gives no value (the empty result, shown
// as 0), or meets the zero-divisor condition: a division by zero, an overflow
// or any value that is not finite.
enum class Status { Value, Empty, ZeroDivisor };

struct Result {
    Status status = Status::Empty;
    double value = 0;

    bool zeroDivisor() const { return status == Status::ZeroDivisor; }
    // The empty result counts as 0 in every later computation.
    double number() const { return status == Status::Value ? value : 0.0; }
};

struct Intersection {
    Status status = Status::Empty;
    Point point;   // I
    Result angle;  // between the lines, 0 to 180
};

struct Projection {
    Status status = Status::Empty;
    Point foot;       // F, the foot of the perpendicular
    Result distance;  // from F to the projected point
};

extern const double PiGreco;

// The message of the zero-divisor condition.
QString messaggioDivisoreZero();

double DifferenzaAssoluta(double a, double b);
Result ArcotangenteGradi(double u, double v);
Result Distanza(double x1, double y1, double x2, double y2);
Result AngoloOrientato(double xv, double yv, double xa, double ya, double xb, double yb);
Intersection IntersezioneRette(Point p0, Point p1, Point p2, Point p3);
Projection DistanzaDallaRetta(Point p0, Point p1, Point p2);
// P0P1, P1P2, P2P3, P3P0.
std::array<Result, 4> LatiSchema(Point p0, Point p1, Point p2, Point p3);

// A picture is measured at 96 logical pixels per inch, whatever the screen.
constexpr double kPicturePixelsPerInch = 96.0;
constexpr double pixelsToMillimetres(double pixels) {
    return pixels * 25.4 / kPicturePixelsPerInch;
}
constexpr double millimetresToPixels(double mm) {
    return mm * kPicturePixelsPerInch / 25.4;
}

// The result texts, in the regional format of the default locale.
QString testoAngolo(double degrees);                 // 2 decimals, "°"
QString testoLunghezza(double c, double d);          // c·d with 1 decimal, " mm"
QString testoLunghezzaAssoluta(double c, double d);  // |c·d| to 1 decimal, shortest, " mm"

}  // namespace Geometry
