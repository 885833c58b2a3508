/*
 * The navigation bar's buttons are laid out around a sunken caption, and their clicks are wired to
 * four moves on the record set. The bar keeps no position of its own: each click acts directly on
 * the set, which holds the current row. The two single-step moves look at the set's Bof or Eof
 * state after stepping and pull it back onto a row.
 */
#include "datacontrol.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include "recordset.h"

DataControl::DataControl(RecordSet* set, QWidget* parent) : QWidget(parent), m_set(set) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto button = [this, row](const char* name, Qt::ArrowType arrow, const QString& tip) {
        auto* b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setArrowType(arrow);
        b->setToolTip(tip);
        b->setAccessibleName(tip);
        b->setAutoRaise(false);
        row->addWidget(b);
        return b;
    };
    firstButton = button("firstButton", Qt::LeftArrow, QStringLiteral("Primo"));
    previousButton = button("previousButton", Qt::LeftArrow, QStringLiteral("Precedente"));
    // The caption is the set's object name as it stands at construction; a later change of that
    // name does not reach the label.
    caption = new QLabel(set ? set->objectName() : QString(), this);
    caption->setFrameShape(QFrame::Panel);
    caption->setFrameShadow(QFrame::Sunken);
    row->addWidget(caption, 1);
    nextButton = button("nextButton", Qt::RightArrow, QStringLiteral("Successivo"));
    lastButton = button("lastButton", Qt::RightArrow, QStringLiteral("Ultimo"));
    // The outer buttons go to the ends.
    firstButton->setText(QStringLiteral("|◀"));
    // A tool button draws its arrow in place of its text, so the arrow given by the helper has to
    // be cleared for the text to show.
    firstButton->setArrowType(Qt::NoArrow);
    lastButton->setText(QStringLiteral("▶|"));
    lastButton->setArrowType(Qt::NoArrow);
    connect(firstButton, &QToolButton::clicked, this, &DataControl::moveFirst);
    connect(previousButton, &QToolButton::clicked, this, &DataControl::movePrevious);
    connect(nextButton, &QToolButton::clicked, this, &DataControl::moveNext);
    connect(lastButton, &QToolButton::clicked, this, &DataControl::moveLast);
}

void DataControl::moveFirst() {
    m_set->MoveFirst();
}

void DataControl::movePrevious() {
    // Stepping back from the first row succeeds but leaves the set before it, at Bof; MoveFirst
    // puts it on a row again. A step that fails changes nothing further here.
    if (m_set->MovePrevious() && m_set->Bof())
        m_set->MoveFirst();
}

void DataControl::moveNext() {
    if (m_set->MoveNext() && m_set->Eof())
        m_set->MoveLast();
}

void DataControl::moveLast() {
    m_set->MoveLast();
}
