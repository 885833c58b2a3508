#pragma once

#include <QLocale>
#include <QString>
#include <optional>

// The one reading of numbers typed or stored as text, with the regional
// conventions: an optional sign, digits with the regional decimal separator
// and, optionally, the regional digit grouping in its right places (Italian:
// "12,5", "-4", "1.626,02"). A text with no regional decimal separator and a
// single point takes the point as the decimal separator ("0.478" is 0,478,
// as keypads type it), unless the point stands where the regional grouping
// puts it ("9.990" is 9990, as the program itself writes it). Blanks around the number are allowed;
// exponents, currency signs and anything else make the text no number.
namespace Numbers {

std::optional<double> read(const QString& text, const QLocale& locale = QLocale());

inline bool isNumber(const QString& text) {
    return read(text).has_value();
}

}  // namespace Numbers
