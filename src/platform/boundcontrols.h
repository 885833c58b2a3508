#pragma once

#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTextEdit;
class PictureBox;
class RecordSet;
class FieldBinding;

// Binds a control to a column of a record set's current row. The binding
// lives as long as the control. Any change of the control's content after the
// record set last showed a value is an edit, written when the row is saved.
namespace Bound {

FieldBinding* text(RecordSet* set, QLineEdit* box, const QString& column);
FieldBinding* text(RecordSet* set, QPlainTextEdit* box, const QString& column);
FieldBinding* check(RecordSet* set, QCheckBox* box, const QString& column);
FieldBinding* combo(RecordSet* set, QComboBox* box, const QString& column);
FieldBinding* richText(RecordSet* set, QTextEdit* box, const QString& column);
FieldBinding* picture(RecordSet* set, PictureBox* box, const QString& column);
// A label shows the column and never changes it.
FieldBinding* label(RecordSet* set, QLabel* label, const QString& column);

}  // namespace Bound
