#include <QRandomGenerator>
#include <QtTest>
#include <cmath>

#include "geometry.h"
#include "measurement.h"

using namespace Geometry;

Q_DECLARE_METATYPE(Geometry::Status)

namespace {

// Direction of P seen from V, counter-clockwise on the screen (Y grows
// downwards), worked out with atan2 instead of the quadrant table.
double screenDirection(double xv, double yv, double x, double y) {
    double d = std::atan2(-(y - yv), x - xv) * 180.0 / M_PI;
    return d < 0 ? d + 360.0 : d;
}

}  // namespace

class TestGeometry : public QObject {
    Q_OBJECT
private slots:
    void init() { QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy)); }
    void cases_data();
    void cases();
    void orientedAngleSweep();
    void texts_data();
    void texts();
    void intersectionAgainstAtan2();
    void measurementModes_data();
    void measurementModes();
    void measurementKeepsTheScaleOfEachResult();
    void measurementCorrection();
};

// Each row: a computation on points, what it gives, and its value.
void TestGeometry::cases_data() {
    QTest::addColumn<QString>("op");
    QTest::addColumn<QVector<double>>("p");
    QTest::addColumn<Geometry::Status>("status");
    QTest::addColumn<double>("expected");
    QTest::addColumn<QPointF>("point");  // I or F where the operation gives one

    const auto V = Status::Value, E = Status::Empty, Z = Status::ZeroDivisor;
    const QPointF none;
    auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };
    using P = QVector<double>;

    row("angle B upper left") << "angle" << P{10, 10, 20, 0, 0, 0} << V << 90.0 << none;
    row("angle A and B exchanged") << "angle" << P{10, 10, 0, 0, 20, 0} << V << 270.0 << none;
    row("angle B lower right") << "angle" << P{10, 10, 20, 0, 20, 20} << V << 270.0 << none;
    row("angle both on one ray") << "angle" << P{10, 10, 20, 0, 30, -10} << E << 0.0 << none;
    row("angle vertical first side") << "angle" << P{10, 10, 10, 0, 0, 0} << Z << 0.0 << none;
    row("angle vertical second side") << "angle" << P{10, 10, 20, 0, 10, 30} << Z << 0.0 << none;
    row("angle second point on vertex") << "angle" << P{10, 10, 20, 0, 10, 10} << Z << 0.0 << none;
    // Sides on the horizontal through the vertex give the true angle.
    row("angle A right, B left") << "angle" << P{10, 10, 20, 10, 0, 10} << V << 180.0 << none;
    row("angle A right, B upper left") << "angle" << P{10, 10, 20, 10, 5, 5} << V << 135.0 << none;
    row("angle A right, B lower right")
        << "angle" << P{10, 10, 20, 10, 15, 15} << V << 315.0 << none;
    row("angle A left, B upper right") << "angle" << P{10, 10, 0, 10, 15, 5} << V << 225.0 << none;
    row("angle A upper right, B left") << "angle" << P{10, 10, 15, 5, 0, 10} << V << 135.0 << none;
    row("angle both right, one ray") << "angle" << P{10, 10, 20, 10, 30, 10} << E << 0.0 << none;

    row("intersection crossing") << "intersection" << P{0, 0, 10, 10, 0, 10, 10, 0} << V << 90.0
                                 << QPointF(5, 5);
    row("intersection on a horizontal")
        << "intersection" << P{0, 0, 10, 0, 0, 0, 10, 10} << V << 45.0 << QPointF(0, 0);
    row("intersection parallel") << "intersection" << P{0, 0, 10, 10, 0, 5, 10, 15} << Z << 0.0
                                 << none;
    row("intersection vertical first")
        << "intersection" << P{0, 0, 0, 10, 0, 10, 10, 0} << Z << 0.0 << none;
    row("intersection vertical second")
        << "intersection" << P{0, 0, 10, 10, 5, 0, 5, 10} << Z << 0.0 << none;
    row("intersection at P1") << "intersection" << P{0, 0, 10, 10, 0, 20, 20, 0} << Z << 0.0
                              << none;

    row("projection oblique") << "projection" << P{0, 0, 10, 10, 0, 10} << V << std::sqrt(50.0)
                              << QPointF(5, 5);
    row("projection point on line")
        << "projection" << P{0, 0, 10, 10, 4, 4} << E << 0.0 << QPointF(4, 4);
    row("projection horizontal line") << "projection" << P{0, 5, 10, 5, 3, 0} << Z << 0.0 << none;
    row("projection vertical line") << "projection" << P{5, 0, 5, 10, 0, 3} << Z << 0.0 << none;

    row("distance 3-4-5") << "distance" << P{0, 0, 3, 4} << V << 5.0 << none;
    row("distance overflow") << "distance" << P{-1e200, 0, 1e200, 0} << Z << 0.0 << none;
    row("arctangent of 1") << "atan" << P{1, 1} << V << 45.0 << none;
    row("arctangent over 0") << "atan" << P{1, 0} << Z << 0.0 << none;
    row("arctangent 0 over 0") << "atan" << P{0, 0} << Z << 0.0 << none;
    row("outline, third side") << "outline" << P{0, 0, 30, 0, 30, 40, 0, 40} << V << 30.0 << none;
}

void TestGeometry::cases() {
    QFETCH(QString, op);
    QFETCH(QVector<double>, p);
    QFETCH(Geometry::Status, status);
    QFETCH(double, expected);
    QFETCH(QPointF, point);

    Result r;
    QPointF at;
    if (op == "angle") {
        r = AngoloOrientato(p[0], p[1], p[2], p[3], p[4], p[5]);
    } else if (op == "intersection") {
        const Intersection i =
            IntersezioneRette({p[0], p[1]}, {p[2], p[3]}, {p[4], p[5]}, {p[6], p[7]});
        QCOMPARE(i.status, i.angle.status);
        r = i.angle;
        at = QPointF(i.point.x, i.point.y);
    } else if (op == "projection") {
        const Projection pr = DistanzaDallaRetta({p[0], p[1]}, {p[2], p[3]}, {p[4], p[5]});
        QCOMPARE(pr.status, pr.distance.status);
        r = pr.distance;
        at = QPointF(pr.foot.x, pr.foot.y);
    } else if (op == "distance") {
        r = Distanza(p[0], p[1], p[2], p[3]);
    } else if (op == "atan") {
        r = ArcotangenteGradi(p[0], p[1]);
    } else if (op == "outline") {
        const auto sides = LatiSchema({p[0], p[1]}, {p[2], p[3]}, {p[4], p[5]}, {p[6], p[7]});
        QCOMPARE(sides[0].number(), 30.0);
        QCOMPARE(sides[1].number(), 40.0);
        QCOMPARE(sides[3].number(), 40.0);
        r = sides[2];
    }
    QCOMPARE(r.status, status);
    QVERIFY(std::isfinite(r.value));
    QVERIFY2(std::fabs(r.number() - expected) < 1e-5,
             qPrintable(QString("%1 instead of %2").arg(r.number()).arg(expected)));
    if (!point.isNull() && status != Status::ZeroDivisor)
        QCOMPARE(at, point);
}

// Every pair of directions around a vertex, against atan2.
void TestGeometry::orientedAngleSweep() {
    const float xv = 37.5f, yv = 21.25f;
    int checked = 0;
    for (int da = 0; da < 360; da += 15) {
        for (int db = 0; db < 360; db += 15) {
            if (db % 180 == 90 || da % 180 == 90)
                continue;  // vertical sides meet the zero-divisor condition
            const double ra = da * M_PI / 180.0, rb = db * M_PI / 180.0;
            const float xa = xv + 20.0f * float(std::cos(ra)),
                        ya = yv - 20.0f * float(std::sin(ra));
            // B on A's ray is A itself, so the two side angles are equal to the bit.
            const float xb = da == db ? xa : xv + 13.0f * float(std::cos(rb));
            const float yb = da == db ? ya : yv - 13.0f * float(std::sin(rb));
            // Snap the horizontal ones onto the vertex's Y exactly.
            const float yaa = da % 180 == 0 ? yv : ya, ybb = db % 180 == 0 ? yv : yb;
            const Result r = AngoloOrientato(xv, yv, xa, yaa, xb, ybb);
            double expected = screenDirection(xv, yv, xb, ybb) - screenDirection(xv, yv, xa, yaa);
            if (expected < 0)
                expected += 360.0;
            if (da == db) {
                QCOMPARE(r.status, Status::Empty);
                continue;
            }
            QCOMPARE(r.status, Status::Value);
            QVERIFY2(std::fabs(r.value - expected) < 1e-3,
                     qPrintable(QString("A at %1, B at %2: %3 instead of %4")
                                    .arg(da)
                                    .arg(db)
                                    .arg(r.value)
                                    .arg(expected)));
            QVERIFY(r.value >= 0 && r.value < 360);
            ++checked;
        }
    }
    QVERIFY(checked > 400);
    // A vertical side meets the condition whatever the other point.
    QVERIFY(AngoloOrientato(xv, yv, xv, yv - 5, xv + 3, yv + 1).zeroDivisor());
    QCOMPARE(PiGreco, M_PI);
    QCOMPARE(pixelsToMillimetres(96), 25.4);
    QCOMPARE(millimetresToPixels(25.4), 96.0);
}

void TestGeometry::texts_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("c");
    QTest::addColumn<double>("d");
    QTest::addColumn<QString>("text");
    QTest::newRow("projection absolute") << "it_IT"
                                         << "abs" << 1.0 << std::sqrt(50.0) << "7,1 mm";
    QTest::newRow("projection point") << "en_US"
                                      << "abs" << 1.0 << std::sqrt(50.0) << "7.1 mm";
    QTest::newRow("3-4-5 at 200 dpi") << "it_IT"
                                      << "plain" << 0.478 << 5.0 << "2,4 mm";
    QTest::newRow("12 absolute") << "it_IT"
                                 << "abs" << 1.0 << 12.0 << "12 mm";
    QTest::newRow("12 plain") << "it_IT"
                              << "plain" << 1.0 << 12.0 << "12,0 mm";
    QTest::newRow("12.04 absolute") << "it_IT"
                                    << "abs" << 1.0 << 12.04 << "12 mm";
    QTest::newRow("negative absolute") << "it_IT"
                                       << "abs" << -1.0 << 3.26 << "3,3 mm";
    QTest::newRow("large absolute no grouping") << "it_IT"
                                                << "abs" << 1.0 << 1234.56 << "1234,6 mm";
    QTest::newRow("angle two decimals") << "it_IT"
                                        << "angle" << 0.0 << 90.0 << "90,00°";
    QTest::newRow("angle empty") << "it_IT"
                                 << "angle" << 0.0 << 0.0 << "0,00°";
    // The angle between two lines reads like any other: 2 decimals.
    QTest::newRow("angle fraction") << "it_IT"
                                    << "angle" << 0.0 << 36.869897645844 << "36,87°";
    QTest::newRow("angle point") << "en_US"
                                 << "angle" << 0.0 << 12.5 << "12.50°";
    QTest::newRow("angle rounds up") << "it_IT"
                                     << "angle" << 0.0 << 179.996 << "180,00°";
}

void TestGeometry::texts() {
    QFETCH(QString, locale);
    QFETCH(QString, kind);
    QFETCH(double, c);
    QFETCH(double, d);
    QFETCH(QString, text);
    QLocale::setDefault(QLocale(locale));
    QString got;
    if (kind == "abs")
        got = testoLunghezzaAssoluta(c, d);
    else if (kind == "plain")
        got = testoLunghezza(c, d);
    else if (kind == "angle")
        got = testoAngolo(d);
    else
        QFAIL("unknown kind");
    QCOMPARE(got, text);
}

// Lines between pixels of a 2400 x 1200 radiograph, near-vertical ones above
// all, as the window keeps their points (single-precision texts in picture
// millimetres): the angle between them against an independent computation.
void TestGeometry::intersectionAgainstAtan2() {
    QRandomGenerator rng(2400);
    // The rounding to single precision is forced through memory: kept in a
    // register, the optimizer may carry the wider value on.
    auto stored = [](int pixel) {
        volatile float f = float(pixelsToMillimetres(pixel));
        return double(f);
    };
    auto point = [&](int x, int y) { return Point{stored(x), stored(y)}; };
    double worst = 0;
    int checked = 0;
    for (int i = 0; i < 200000; ++i) {
        const int x0 = int(rng.bounded(2400)), y0 = int(rng.bounded(1200));
        const int x2 = int(rng.bounded(2400)), y2 = int(rng.bounded(1200));
        // Half of the lines stand almost upright: one pixel across, far down.
        const bool upright = i % 2 == 0;
        const int x1 = upright ? x0 + (rng.bounded(2) ? 1 : -1) : int(rng.bounded(2400));
        const int y1 = upright ? int(rng.bounded(1200)) : int(rng.bounded(1200));
        const int x3 = int(rng.bounded(2400)), y3 = int(rng.bounded(1200));
        const Point p0 = point(x0, y0), p1 = point(x1, y1), p2 = point(x2, y2), p3 = point(x3, y3);
        const Intersection r = IntersezioneRette(p0, p1, p2, p3);
        if (r.status != Status::Value)
            continue;
        // The crossing from the two lines' directions, and the angle between
        // the rays from it to P3 and to P1.
        const long double d1x = p1.x - p0.x, d1y = p1.y - p0.y;
        const long double d2x = p3.x - p2.x, d2y = p3.y - p2.y;
        const long double den = d1x * d2y - d1y * d2x;
        if (std::fabs(double(den)) < 1e-9)
            continue;
        const long double t = ((p2.x - p0.x) * d2y - (p2.y - p0.y) * d2x) / den;
        const long double ix = p0.x + t * d1x, iy = p0.y + t * d1y;
        const long double ax = p3.x - ix, ay = p3.y - iy, bx = p1.x - ix, by = p1.y - iy;
        // Rays shorter than a hundredth of a pixel have no direction to speak of.
        if (std::hypot(double(ax), double(ay)) < 0.003 ||
            std::hypot(double(bx), double(by)) < 0.003)
            continue;
        const double expected =
            double(std::fabs(std::atan2(ax * by - ay * bx, ax * bx + ay * by)) * 180 / M_PI);
        worst = std::max(worst, std::fabs(r.angle.value - expected));
        ++checked;
    }
    qDebug() << "worst" << worst << "of" << checked;
    QVERIFY(checked > 100000);
    QVERIFY2(worst < 0.01, qPrintable(QString::number(worst)));
}

Q_DECLARE_METATYPE(Measurement::Mode)

namespace {

// A point given in picture millimetres, as the measurement keeps it: in
// pixels of the picture.
QPointF px(double xmm, double ymm) {
    return {millimetresToPixels(xmm), millimetresToPixels(ymm)};
}

QStringList resultTexts(const Measurement& m) {
    QStringList texts;
    for (int s = 0; s < Measurement::kSlots; ++s) {
        const auto& r = m.result(Measurement::Slot(s));
        texts << (r ? r->text() : QString());
    }
    return texts;
}

}  // namespace

// Each mode against values worked out by hand: the texts of the five result
// boxes (angle, then four lengths) and the segments of the construction.
void TestGeometry::measurementModes_data() {
    QTest::addColumn<Measurement::Mode>("mode");
    QTest::addColumn<QVector<QPointF>>("points");  // picture millimetres
    QTest::addColumn<double>("c");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<double>("first");  // the first length in real millimetres, every digit
    QTest::addColumn<int>("segments");
    using M = Measurement::Mode;
    using V = QVector<QPointF>;
    QTest::newRow("distance") << M::Distance << V{{0, 0}, {30, 40}} << 0.478
                              << QStringList{"", "23,9 mm", "", "", ""} << 50 * 0.478 << 1;
    QTest::newRow("angle") << M::Angle << V{{10, 10}, {20, 0}, {0, 0}} << 1.0
                           << QStringList{"90,00°", "14,1 mm", "14,1 mm", "", ""}
                           << std::sqrt(200.0) << 2;
    QTest::newRow("intersection") << M::Intersection << V{{0, 0}, {10, 10}, {0, 10}, {10, 0}} << 1.0
                                  << QStringList{"90,00°", "", "", "", ""} << 0.0 << 4;
    QTest::newRow("projection") << M::Projection << V{{0, 0}, {10, 10}, {0, 10}} << 2.0
                                << QStringList{"", "28,3 mm", "14,1 mm", "", ""}
                                << 2 * std::sqrt(200.0) << 2;
    QTest::newRow("outline") << M::Outline << V{{0, 0}, {30, 0}, {30, 40}, {0, 40}} << 1.0
                             << QStringList{"", "30 mm", "40,0 mm", "30 mm", "40,0 mm"} << 30.0
                             << 4;
    QTest::newRow("too few points") << M::Outline << V{{0, 0}, {30, 0}, {30, 40}} << 1.0
                                    << QStringList{"", "", "", "", ""} << 0.0 << 0;
}

void TestGeometry::measurementModes() {
    QFETCH(Measurement::Mode, mode);
    QFETCH(QVector<QPointF>, points);
    QFETCH(double, c);
    QFETCH(QStringList, texts);
    QFETCH(double, first);
    QFETCH(int, segments);
    Measurement m;
    m.setMode(mode);
    for (const QPointF& p : points)
        m.addPoint(px(p.x(), p.y()));
    const Measurement::Evaluation e = m.evaluate(c, "Scala: prova");
    QVERIFY(!e.zeroDivisor);
    QCOMPARE(resultTexts(m), texts);
    QCOMPARE(e.segments.size(), segments);
    const auto& length = m.result(Measurement::FirstLength);
    QCOMPARE(length.has_value(), first != 0.0);
    if (length)
        QVERIFY2(std::fabs(length->real() - first) < 1e-4,
                 qPrintable(QString::number(length->real())));
    if (mode == Measurement::Mode::Intersection) {
        // The lines meet at (5, 5): the construction runs from there.
        QCOMPARE(e.segments[2].first.x, 5.0);
        QCOMPARE(e.segments[2].first.y, 5.0);
    }
}

// A result keeps the coefficient and the scale it was computed at: the same
// points measured again after the scale changed give the new one, and the
// scale of the lengths shown follows.
void TestGeometry::measurementKeepsTheScaleOfEachResult() {
    Measurement m;
    m.setMode(Measurement::Mode::Distance);
    QVERIFY(m.lengthScale().isEmpty());
    m.addPoint(px(0, 0));
    m.addPoint(px(30, 40));
    m.evaluate(0.478, "Scala: 200 dpi (0,478)");
    const Measurement::Value before = *m.result(Measurement::FirstLength);
    QCOMPARE(before.text(), QString("23,9 mm"));
    QCOMPARE(before.picture, 50.0);
    QCOMPARE(m.lengthScale(), QString("Scala: 200 dpi (0,478)"));
    m.evaluate(0.954, "Scala: 100 dpi (0,954)");
    QCOMPARE(m.result(Measurement::FirstLength)->text(), QString("47,7 mm"));
    QCOMPARE(m.lengthScale(), QString("Scala: 100 dpi (0,954)"));
    // The value kept before is unchanged by the new scale.
    QCOMPARE(before.real(), 50 * 0.478);
    // An angle has no scale; clearing leaves no scale shown.
    m.clear();
    QVERIFY(m.lengthScale().isEmpty());
    QCOMPARE(m.pointCount(), 0);
    // The zero-divisor condition keeps nothing.
    m.setMode(Measurement::Mode::Angle);
    for (const QPointF& p : {px(10, 10), px(10, 0), px(0, 0)})
        m.addPoint(p);
    const Measurement::Evaluation e = m.evaluate(1, "Scala: prova");
    QVERIFY(e.zeroDivisor);
    QVERIFY(e.segments.isEmpty());
    QCOMPARE(resultTexts(m), QStringList(5, QString()));
}

// The OPT correction: the first distance is the landmark, a different later
// one the bone; with the real value they give the usable bone and the
// calibration, whatever the scale they were measured at.
void TestGeometry::measurementCorrection() {
    Measurement m;
    m.setMode(Measurement::Mode::Distance);
    const auto measure = [&m](double picture, double c) {
        m.clear();
        m.addPoint(px(0, 0));
        m.addPoint(px(picture, 0));
        m.evaluate(c, "Scala: prova");
    };
    // No real value typed: the user is asked, the landmark is kept.
    measure(20, 0.5);
    Measurement::Transcription t = m.transcribe(false, true, true, QString());
    QVERIFY(t.realValueMissing);
    QCOMPARE(m.landmark()->text, QString("10,0 mm"));
    QVERIFY(!m.bone());
    // The same length again is not the bone.
    t = m.transcribe(false, true, true, "8");
    QVERIFY(!m.bone());
    QVERIFY(!m.usable());
    // The bone, measured at another scale: the usable bone is the bone over
    // the landmark on the picture times the real value, 40 / 20 × 8.
    measure(40, 0.7);
    t = m.transcribe(false, true, true, "8");
    QCOMPARE(m.bone()->text, QString("28,0 mm"));
    QVERIFY(m.usable());
    QCOMPARE(*m.usable(), 16.0);
    QCOMPARE(Measurement::usableText(*m.usable()), QString("16,0 mm"));
    QVERIFY(t.calibration);
    QCOMPARE(t.calibration->realMm, 8.0);
    QCOMPARE(t.calibration->pictureMm, 20.0);
    QCOMPARE(t.calibration->factor, 0.8);
    QVERIFY(!t.deselectDistance);
    // The next result turns "Distanza" off; a cleared one computes nothing.
    m.clear();
    t = m.transcribe(false, true, true, "8");
    QVERIFY(t.deselectDistance);
    QVERIFY(!t.calibration);
    // A real value out of range, or a landmark far from it, is told.
    measure(40, 0.7);
    QVERIFY(m.transcribe(false, true, true, "250").realValueOutOfRange);
    QVERIFY(m.transcribe(false, true, true, "100").tooDifferent);
    // On demand the panel need not be shown, and no calibration follows.
    t = m.transcribe(true, false, false, "4");
    QCOMPARE(*m.usable(), 8.0);
    QVERIFY(!t.calibration);
    m.clearCorrection();
    QVERIFY(!m.landmark() && !m.bone() && !m.usable());
}

QTEST_MAIN(TestGeometry)
#include "tst_geometry.moc"
