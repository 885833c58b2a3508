#pragma once

#include <QTimer>

#include "form.h"

class CommandLabel;
class GridModel;
class QAction;
class QLabel;
class QMenu;
class QModelIndex;
class QTableView;
class RecordSet;

// The patient list: every patient in a grid over IDFirst, with the total,
// sorting, printing, and the card opened by a double-click on an ID.
class frmElenco : public Form {
    Q_OBJECT
public:
    frmElenco();
    void Load() override;
    void Activate() override;
    void Unload() override;
    bool opensMaximised() const override { return true; }

    // Sorts by the selected column or columns (the current cell's column
    // when no range is selected).
    void sortSelection(bool ascending);
    // The next activation reads the rows again, also right after Load.
    void readAgainWhenShown() { m_readByLoad = false; }
    // The double-click on a cell: a number opens the card on that ID.
    void openCardAt(const QModelIndex& index);

    RecordSet* Data1;
    QTableView* MSFlexGrid1;
    GridModel* grid;
    QLabel* Label1;
    QLabel* Label2;
    CommandLabel* lblCerca;
    CommandLabel* lblmnu;
    QLabel* Image1;
    QMenu* mnuOrdina;
    QAction* mnucre;
    QAction* mnudecr;
    QAction* mnuprint;

    static constexpr quint32 kWhite = 0x00FFFFFF;
    static constexpr quint32 kLightCyan = 0x00FFFF80;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The grid fills the window; the commands keep to its right edge.
    void layoutList();
    QList<QPair<QWidget*, QPoint>> m_rightColumn;  // with their design places

    void setGridBackground(quint32 colour);
    void showRows();
    // The rows read again, the selection kept where it was.
    void showAgain();
    bool m_doubleClicked = false;
    QTimer m_following;
    // The rows were read by Load just before the first activation.
    bool m_readByLoad = false;
};
