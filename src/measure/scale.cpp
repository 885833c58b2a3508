/*
 * Turns a scan resolution, a stored value or a picture's pixel spacing into one coefficient, and
 * puts it into words for display. setStored, useTable and setResolution write the same base, so
 * the last one to succeed wins. A picture spacing, while set, takes the place of that base, and
 * the factor multiplies whichever was chosen.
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

QString shortest(QLocale locale, double v) {
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale.toString(v, 'g', QLocale::FloatingPointShortest);
}

}  // namespace

std::optional<double> Scale::tableCoefficient(double dpi) {
    // The comparison is exact: 300 finds 0.317, while 299.5 finds nothing.
    for (const auto& r : kResolutions)
        if (r.dpi == dpi)
            return r.c;
    return std::nullopt;
}

double Scale::coefficientOfSpacing(double mmPerPixel) {
    return mmPerPixel / Geometry::pixelsToMillimetres(1.0);
}

void Scale::setStored(std::optional<double> coefficient) {
    // An absent, infinite, NaN, zero or negative value leaves the base as it was.
    if (coefficient && std::isfinite(*coefficient) && *coefficient > 0)
        m_base = *coefficient;
}

void Scale::useTable() {
    // An unlisted m_dpi falls back to 0.478, so the 200 entry must stay in the table.
    m_base = tableCoefficient(m_dpi).value_or(*tableCoefficient(200));
}

bool Scale::setResolution(double dpi) {
    m_dpi = dpi;
    const auto c = tableCoefficient(dpi);
    m_listed = c.has_value();
    // An unlisted resolution keeps the earlier base, and m_listed lets text() say so.
    if (c)
        m_base = *c;
    return m_listed;
}

void Scale::setFactor(std::optional<double> factor) {
    m_factor = factor;
}

void Scale::setPictureSpacing(std::optional<double> mmPerPixel) {
    m_spacing = mmPerPixel;
}

double Scale::coefficient() const {
    const double c = m_spacing ? coefficientOfSpacing(*m_spacing) : m_base;
    // A base of 0.478 with a factor of 1.1 gives 0.5258.
    return m_factor ? c * *m_factor : c;
}

QString Scale::text(const QLocale& locale) const {
    QString source;
    if (m_spacing)
        source = QStringLiteral("DICOM %1 mm/pixel").arg(locale.toString(*m_spacing, 'f', 3));
    else if (m_listed)
        source = QStringLiteral("%1 dpi").arg(shortest(locale, m_dpi));
    else
        source = QStringLiteral("%1 dpi non in elenco").arg(shortest(locale, m_dpi));
    if (m_factor)
        return QStringLiteral("Scala: %1 × repere %2")
            .arg(source, locale.toString(*m_factor, 'f', 2));
    if (m_spacing)
        return QStringLiteral("Scala: %1").arg(source);
    return QStringLiteral("Scala: %1 (%2)").arg(source, shortest(locale, m_base));
}
