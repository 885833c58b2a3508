/*
 * Checks the names and dates typed on the card and works out an age in calendar months, from two
 * dates, two texts or a stored row.
 */
#include "fieldrules.h"

#include "datetext.h"
#include "numbers.h"
#include "recordset.h"

namespace FieldRules {

bool isRefusedName(const QString& text) {
    return Numbers::isNumber(text);
}

bool isAcceptableDate(const QString& text) {
    return text.isEmpty() || DateText::read(text).has_value();
}

Age ageBetween(const QDate& birth, const QDate& radiograph) {
    // Days do not count: 31/01/2000 to 01/02/2000 is one month. From 15/11/1990 to 02/03/2001 the
    // count is 24015 - 23891 = 124, or 10 years and 4 months.
    const int count =
        (radiograph.year() * 12 + radiograph.month()) - (birth.year() * 12 + birth.month());
    Age age;
    age.years = count / 12;  // C++ division truncates toward zero
    // The remainder keeps the sign of the count: -14 gives -1 year and -2 months.
    age.months = count - 12 * age.years;
    return age;
}

std::optional<Age> ageAtRadiograph(const QString& birthText, const QString& radiographText) {
    const auto birth = DateText::read(birthText);
    const auto radiograph = DateText::read(radiographText);
    if (!birth || !radiograph)
        return std::nullopt;
    return ageBetween(*birth, *radiograph);
}

std::optional<Age> ageOfRow(RecordSet& set) {
    if (!set.hasCurrentRow())
        return std::nullopt;
    return ageAtRadiograph(set.displayValue(QStringLiteral("Data di nascita")).toString(),
                           set.displayValue(QStringLiteral("Data RX")).toString());
}

}  // namespace FieldRules
