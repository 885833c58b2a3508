#pragma once

#include <QWidget>

class QLabel;
class QToolButton;
class RecordSet;

// The visible form of a window's record-set control: a bar with the first,
// previous, next and last buttons around a caption. Moving past either end
// stays on the first or the last row.
class DataControl : public QWidget {
    Q_OBJECT
public:
    DataControl(RecordSet* set, QWidget* parent = nullptr);

    void moveFirst();
    void movePrevious();
    void moveNext();
    void moveLast();

    QToolButton* firstButton;
    QToolButton* previousButton;
    QToolButton* nextButton;
    QToolButton* lastButton;
    QLabel* caption;

private:
    RecordSet* m_set;
};
