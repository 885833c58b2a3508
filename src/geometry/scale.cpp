/*
 * Works out how many real millimetres a picture millimetre stands for, from up to three sources
 * kept side by side. A calibration wins over the picture's own spacing, which wins over m_base,
 * the value from the table or from storage. Setting one source leaves the others untouched, so
 * dropping the calibration brings back whichever comes next.
 */
#include "scale.h"

#include <cmath>

#include "geometry.h"

namespace {

// Scan resolution (dpi) and conversion coefficient.
constexpr struct {
    double dpi;
    double c;
} kResolutions[] = {{100, 0.954}, {200, 0.478}, {250, 0.381}, {300, 0.317}, {350, 0.271},
                    {400, 0.239}, {500, 0.19},  {600, 0.158}, {800, 0.119}};

// The locale is taken by value, so leaving out the group separator does not affect the caller's.
QString shortest(QLocale locale, double v) {
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale.toString(v, 'g', QLocale::FloatingPointShortest);
}

}  // namespace

// The match is exact: 299 finds nothing and is not taken for 300.
std::optional<double> Scale::tableCoefficient(double dpi) {
    for (const auto& r : kResolutions)
        if (r.dpi == dpi)
            return r.c;
    return std::nullopt;
}

// At 96 pixels to the inch a pixel is about 0.2646 picture millimetres, so a spacing of 0.1 gives
// about 0.378.
double Scale::coefficientOfSpacing(double mmPerPixel) {
    return mmPerPixel / Geometry::pixelsToMillimetres(1.0);
}

void Scale::setStored(std::optional<double> coefficient) {
    if (coefficient && std::isfinite(*coefficient) && *coefficient > 0)
        m_base = *coefficient;
}

void Scale::useTable() {
    // The fallback is dereferenced even when the lookup succeeds, so the 200 dpi row must stay in
    // the table.
    m_base = tableCoefficient(m_dpi).value_or(*tableCoefficient(200));
}

bool Scale::setResolution(double dpi) {
    m_dpi = dpi;
    const auto c = tableCoefficient(dpi);
    m_listed = c.has_value();
    // Going from 300 to an unlisted 320 keeps 0.317.
    if (c)
        m_base = *c;
    return m_listed;
}

void Scale::calibrate(double realMm, double pictureMm) {
    // NaN fails these comparisons too; a refused pair leaves an earlier calibration in force.
    if (!(realMm > 0) || !(pictureMm > 0) || !std::isfinite(realMm / pictureMm))
        return;
    m_calibratedSource = source(QLocale());
    m_calibratedDpi = m_dpi;
    m_calibration = realMm / pictureMm;
    // Dividing by the uncalibrated scale keeps repeated calibrations from compounding. With 8 real
    // over 20 picture millimetres at 0.478, the scale is 0.4 and the factor about 0.84.
    m_factor = *m_calibration / uncalibrated();
}

// m_calibratedDpi keeps its last value, so it has meaning only while calibrated() is true.
void Scale::dropCalibration() {
    m_calibration.reset();
    m_factor.reset();
    m_calibratedSource.clear();
}

void Scale::setPictureSpacing(std::optional<double> mmPerPixel) {
    m_spacing = mmPerPixel;
}

double Scale::uncalibrated() const {
    return m_spacing ? coefficientOfSpacing(*m_spacing) : m_base;
}

double Scale::coefficient() const {
    return m_calibration ? *m_calibration : uncalibrated();
}

QString Scale::source(const QLocale& locale) const {
    if (m_spacing)
        return QStringLiteral("DICOM %1 mm/pixel").arg(locale.toString(*m_spacing, 'f', 3));
    if (m_listed)
        return QStringLiteral("%1 dpi").arg(shortest(locale, m_dpi));
    return QStringLiteral("%1 dpi non in elenco").arg(shortest(locale, m_dpi));
}

QString Scale::text(const QLocale& locale) const {
    // m_factor can be dereferenced because it is set and reset together with m_calibration. The
    // source named is the one recorded at calibration, even if the resolution has changed since.
    if (m_calibration)
        return QStringLiteral("Scala: %1 × repere %2")
            .arg(m_calibratedSource, locale.toString(*m_factor, 'f', 2));
    if (m_spacing)
        return QStringLiteral("Scala: %1").arg(source(locale));
    return QStringLiteral("Scala: %1 (%2)").arg(source(locale), shortest(locale, m_base));
}
