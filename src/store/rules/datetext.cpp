/*
 * Reads short typed dates with one pattern that must fit the whole text, and formats dates for
 * display.
 */
#include "datetext.h"

#include <QRegularExpression>

namespace DateText {

std::optional<QDate> read(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral("^\\s*(\\d{1,2})(?:\\s+|\\s*[/.\\-]\\s*)(\\d{1,2})"
                       "(?:\\s+|\\s*[/.\\-]\\s*)(\\d{2}|\\d{4})\\s*$"));
    const auto m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const int day = m.captured(1).toInt();
    const int month = m.captured(2).toInt();
    int year = m.captured(3).toInt();
    // The typed length decides, not the value: 29 becomes 2029, 0029 stays the year 29.
    if (m.captured(3).size() == 2)
        year += year >= 30 ? 1900 : 2000;
    // QDate refuses days the month lacks, such as 31/4.
    const QDate d(year, month, day);
    if (!d.isValid())
        return std::nullopt;
    return d;
}

QString format(const QDate& date) {
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

}  // namespace DateText
