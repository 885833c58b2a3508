#pragma once

#include <QString>
#include <QVariant>

// A control bound to a column of a record set's current row. The record set
// tells it when the row on display changes; the control then takes the value
// from the set (RecordSet::displayValue), at once or when it is next shown.
// When the row is saved, the set writes the value of each control whose
// content has changed since it was last shown.
class FieldBinding {
public:
    virtual ~FieldBinding() = default;
    virtual QString column() const = 0;
    // What the user knows the field by, for messages; the column by default.
    virtual QString caption() const { return column(); }
    // The row on display changed, or was read again; this is not an edit.
    virtual void showRow() = 0;
    // The value in the control, in display form.
    virtual QVariant editedValue() const = 0;
    // 0 while the control holds what was last shown; otherwise a number that
    // grows with every edit anywhere, so the latest edit of a column wins.
    virtual quint64 editSerial() const = 0;
    // The row now holds what the control shows: no edit is pending.
    virtual void clearEdit() = 0;

protected:
    static quint64 nextEditSerial();
};
