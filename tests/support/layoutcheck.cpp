/*
 * Finds layout faults by measuring widgets rather than comparing pictures. Both functions return
 * readable strings, and an empty list means that nothing was found. clippedTexts() searches all
 * descendants, hidden ones included, while overlappingChildren() looks at direct visible children.
 */
#include "layoutcheck.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QToolButton>
#include <QWidget>

QStringList clippedTexts(QWidget* root) {
    QStringList clipped;
    auto report = [&clipped](QWidget* w, const QString& text) {
        clipped << QStringLiteral("%1: %2").arg(w->objectName(), text);
    };
    for (QLabel* l : root->findChildren<QLabel*>()) {
        // Wrapped labels are left to the next loop, as their height depends on their width.
        if (l->text().isEmpty() || !l->pixmap().isNull() || l->wordWrap())
            continue;
        const QRect box = l->contentsRect();
        const QFontMetrics fm(l->font());
        int width = 0;
        for (const QString& line : l->text().split('\n'))
            width = std::max(width, fm.horizontalAdvance(line));
        // One pixel of slack in height: a 16 pixel line passes in a box of 15 and is reported in
        // one of 14. Width has no slack.
        if (width > box.width() || fm.height() > box.height() + 1)
            report(l, l->text());
    }
    for (QLabel* l : root->findChildren<QLabel*>()) {
        if (l->wordWrap() && !l->text().isEmpty() && l->heightForWidth(l->width()) > l->height())
            report(l, l->text());
    }
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
        if (b->text().isEmpty())
            continue;
        // Push buttons are drawn lower than their preferred height; their text
        // needs only its line.
        const QSize need = b->sizeHint();
        const int height =
            qobject_cast<QToolButton*>(b) ? need.height() : QFontMetrics(b->font()).height();
        // Width allows one pixel: a button that needs 81 passes at 80.
        if (need.width() > b->width() + 1 || height > b->height())
            report(b, b->text());
    }
    for (QGroupBox* g : root->findChildren<QGroupBox*>()) {
        if (QFontMetrics(g->font()).horizontalAdvance(g->title()) > g->width())
            report(g, g->title());
    }
    return clipped;
}

QStringList overlappingChildren(QWidget* parent) {
    QList<QWidget*> shown;
    for (QWidget* w : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isVisible())
            shown << w;
    QStringList pairs;
    for (int i = 0; i < shown.size(); ++i)
        for (int j = i + 1; j < shown.size(); ++j)
            if (shown[i]->geometry().intersects(shown[j]->geometry()))
                pairs << shown[i]->objectName() + QLatin1Char('/') + shown[j]->objectName();
    return pairs;
}
