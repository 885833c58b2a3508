#include "numbers.h"

#include <cmath>

namespace Numbers {

namespace {

bool allDigits(QStringView s) {
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// Digits with an optional grouping: a first group of one to three digits,
// then groups of exactly three after each separator. Returns the digits.
std::optional<QString> integerPart(QStringView s, QChar group) {
    if (!s.contains(group))
        return allDigits(s) ? std::optional<QString>(s.toString()) : std::nullopt;
    const QList<QStringView> groups = s.split(group);
    if (groups.first().isEmpty() || groups.first().size() > 3 || !allDigits(groups.first()))
        return std::nullopt;
    QString digits = groups.first().toString();
    for (qsizetype i = 1; i < groups.size(); ++i) {
        if (groups[i].size() != 3 || !allDigits(groups[i]))
            return std::nullopt;
        digits += groups[i];
    }
    return digits;
}

}  // namespace

std::optional<double> read(const QString& text, const QLocale& locale) {
    QStringView s = QStringView(text).trimmed();
    bool negative = false;
    if (!s.isEmpty() && (s.front() == QLatin1Char('-') || s.front() == QLatin1Char('+'))) {
        negative = s.front() == QLatin1Char('-');
        s = s.mid(1);
    }
    if (s.isEmpty())
        return std::nullopt;

    QChar decimal = locale.decimalPoint().front();
    const QChar group =
        locale.groupSeparator().isEmpty() ? QChar() : locale.groupSeparator().front();
    // A lone point where the regional separator is another sign is a decimal
    // point (keypads type it), unless it stands where the regional grouping
    // puts it: "9.990" is how the program itself writes 9990.
    if (!s.contains(decimal) && decimal != QLatin1Char('.') && s.count(QLatin1Char('.')) == 1) {
        const qsizetype point = s.indexOf(QLatin1Char('.'));
        const bool grouping = group == QLatin1Char('.') && point >= 1 && point <= 3 &&
                              s.size() - point - 1 == 3 && s.front() != QLatin1Char('0') &&
                              allDigits(s.left(point)) && allDigits(s.mid(point + 1));
        if (!grouping)
            decimal = QLatin1Char('.');
    }

    QStringView whole = s, fraction;
    const qsizetype at = s.indexOf(decimal);
    if (at >= 0) {
        whole = s.left(at);
        fraction = s.mid(at + 1);
        if (!allDigits(fraction) || (whole.isEmpty() && fraction.isEmpty()))
            return std::nullopt;
    }
    QString digits;
    if (!whole.isEmpty()) {
        const auto w =
            group.isNull() || group == decimal
                ? (allDigits(whole) ? std::optional<QString>(whole.toString()) : std::nullopt)
                : integerPart(whole, group);
        if (!w)
            return std::nullopt;
        digits = *w;
    }
    if (digits.isEmpty())
        digits = QStringLiteral("0");
    if (!fraction.isEmpty())
        digits += QLatin1Char('.') + fraction.toString();
    bool ok = false;
    const double value = QLocale::c().toDouble(digits, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return negative ? -value : value;
}

}  // namespace Numbers
