#pragma once

#include <QDate>
#include <QString>
#include <optional>

class RecordSet;

// The rules for what is typed on the patient card: names, dates, the age at
// the radiograph.
namespace FieldRules {

// A surname or first name is refused when the whole text reads as a number
// ("123", "12,5", "-4"); "Rossi2" or "D'Angelo" pass, and so does the empty
// text.
bool isRefusedName(const QString& text);

// A date field passes when empty or when its text reads as a date (day,
// month, year: "3 1 90", "03/01/1990").
bool isAcceptableDate(const QString& text);

struct Age {
    int years = 0;
    int months = 0;
};

// The age at the radiograph: the calendar-month boundaries from the birth
// date to the radiograph date, split into whole years (truncated toward zero)
// and the months left. A radiograph before the birth gives zero or negative
// numbers. Nothing when either text is no date.
std::optional<Age> ageAtRadiograph(const QString& birthText, const QString& radiographText);
Age ageBetween(const QDate& birth, const QDate& radiograph);
// The age at the radiograph of the stored row a record set stands on, from
// that row's own dates; nothing on a new row or when either date is missing.
std::optional<Age> ageOfRow(RecordSet& set);

}  // namespace FieldRules
