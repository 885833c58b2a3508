#pragma once

#include <QString>
#include <QVariant>

struct ColumnDef;

// The two forms of a column's value: as the archive stores it (dates as ISO
// text, yes/no as 0 or 1, decimals as numbers, empty texts as NULL) and as a
// bound control shows it (dates as day/month/year, decimals with the
// regional comma, yes/no as 0 or 1, empty as ""). Pure functions of the
// value, its column and the default locale.
namespace Values {

// A shown value that cannot be stored: its error number and its message.
struct Refusal {
    int number = 0;
    QString text;
};

// The error numbers of a refused value.
constexpr int kErrConversion = 3421;  // no date or no number
constexpr int kErrTooLong = 3163;     // longer than the column takes

// The shown form of a stored value; a column unknown to the schema
// (`def` null) shows its value as it is, NULL as "".
QVariant toDisplay(const ColumnDef* def, const QVariant& stored);
// A stored value as a message shows it: as toDisplay, formatted text as its
// plain words.
QString inMessage(const ColumnDef* def, const QVariant& stored);

// The stored form of a shown value; nothing, with the reason in `refusal`,
// when the value cannot be stored. `field` names the field in the message
// (its caption; the column's name when empty).
QVariant toStored(const ColumnDef& def, const QVariant& shown, Refusal* refusal,
                  const QString& field = {});

}  // namespace Values
