#pragma once

#include <QDate>
#include <QString>
#include <optional>

// Reading of the dates typed in short form on the screens: day, month and
// year separated by blanks or slashes (also hyphens or full stops), with a
// year of two or four digits. Two-digit years 30-99 are 1930-1999, 00-29 are
// 2000-2029. Anything else is no date.
namespace DateText {

std::optional<QDate> read(const QString& text);

// dd/MM/yyyy, the form in which a stored date is shown.
QString format(const QDate& date);

}  // namespace DateText
