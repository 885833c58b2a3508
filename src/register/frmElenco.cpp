#include "frmElenco.h"

#include <utility>

#include <QKeyEvent>

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTableView>
#include <QTimer>

#include "artwork.h"
#include "controls.h"
#include "database.h"
#include "design.h"
#include "gridmodel.h"
#include "numbers.h"
#include "platform.h"
#include "recordset.h"
#include "schema.h"
#include "vb.h"

namespace {

const std::vector<Design::Control>& design() {
    using namespace Design;
    using K = Kind;
    static const std::vector<Control> rows = {
        {K::Label, "Label1", -1, 9120, 840, 1215, 255, "Totale pazienti:"},
        {K::Label, "Label2", -1, 10560, 840, 735, 255, "Numero"},
        {K::Command, "lblCerca", -1, 9360, 1560, 1215, 495, "&Cerca"},
        {K::Command, "lblmnu", -1, 9360, 2280, 1215, 495, "&Menu"},
    };
    return rows;
}

// Widths of the grid's columns 1 to 5, in twips.
constexpr int kColumnWidths[] = {1000, 2100, 2100, 1200, 1200};

// The client area the window was designed for.
const QSize kDesignSize = Vb::clientSize(11700, 8310, true);

}  // namespace

frmElenco::frmElenco() {
    setWindowTitle(QStringLiteral("Elenco"));
    surface()->setMinimumSize(kDesignSize);

    Data1 =
        new RecordSet(*Database::current(), RecordSet::Cursor::Dynaset, Schema::kPatientView, this);
    Data1->setObjectName(QStringLiteral("Data1"));

    Design::Controls c;
    Design::build(surface(), Data1, design(), c);
    Label1 = c.get<QLabel>("Label1");
    Label2 = c.get<QLabel>("Label2");
    lblCerca = c.get<CommandLabel>("lblCerca");
    lblmnu = c.get<CommandLabel>("lblmnu");

    MSFlexGrid1 = newControl<QTableView>(surface(), "MSFlexGrid1", 120, 0, 8895, 8040);
    grid = new GridModel(this);
    grid->setCaptions({QStringLiteral("ID"), QStringLiteral("Cognome"), QStringLiteral("Nome"),
                       QStringLiteral("Data di nascita"), QStringLiteral("Telefono")});
    MSFlexGrid1->setModel(grid);
    MSFlexGrid1->setAccessibleName(QStringLiteral("Elenco dei pazienti"));
    MSFlexGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the grid for the commands; the arrows move in it.
    MSFlexGrid1->setTabKeyNavigation(false);
    MSFlexGrid1->setSelectionMode(QAbstractItemView::ContiguousSelection);
    MSFlexGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
    MSFlexGrid1->setWordWrap(false);
    MSFlexGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    MSFlexGrid1->verticalHeader()->setDefaultSectionSize(MSFlexGrid1->fontMetrics().height() + 4);
    MSFlexGrid1->horizontalHeader()->setHighlightSections(false);
    connect(MSFlexGrid1, &QTableView::doubleClicked, this, &frmElenco::openCardAt);
    MSFlexGrid1->installEventFilter(this);

    Image1 = newControl<QLabel>(surface(), "Image1", 9360, 6480, 1215, 1215);
    Image1->setScaledContents(true);
    Image1->setAccessibleName(
        QStringLiteral("Colore dell'elenco: clic bianco, doppio clic azzurro"));
    Image1->setPixmap(Artwork::palettePicture(Image1->size()));
    Image1->installEventFilter(this);

    for (QWidget* w : std::initializer_list<QWidget*>{Label1, Label2, lblCerca, lblmnu, Image1})
        m_rightColumn.append({w, w->pos()});
    surface()->installEventFilter(this);

    mnuOrdina = menuBar()->addMenu(QStringLiteral("&Ordina"));
    mnuOrdina->setObjectName(QStringLiteral("mnuOrdina"));
    mnucre = mnuOrdina->addAction(QStringLiteral("&Crescente"));
    mnucre->setObjectName(QStringLiteral("mnucre"));
    mnudecr = mnuOrdina->addAction(QStringLiteral("&Decrescente"));
    mnudecr->setObjectName(QStringLiteral("mnudecr"));
    mnuprint = menuBar()->addAction(QStringLiteral("&Stampa"));
    mnuprint->setObjectName(QStringLiteral("mnuprint"));
    connect(mnucre, &QAction::triggered, this, [this] { sortSelection(true); });
    connect(mnudecr, &QAction::triggered, this, [this] { sortSelection(false); });
    connect(mnuprint, &QAction::triggered, this, [this] { platform().PrintForm(this); });

    // The other chairs' additions, changes and deletions show up; a burst
    // of them is read once.
    m_following.setSingleShot(true);
    m_following.setInterval(200);
    connect(Data1, &RecordSet::changedElsewhere, &m_following, qOverload<>(&QTimer::start));
    connect(&m_following, &QTimer::timeout, this, [this] {
        if (isVisible())
            showAgain();
    });
    connect(lblCerca, &CommandLabel::clicked, this,
            [this] { forms().navigator().showSearch(this); });
    connect(lblmnu, &CommandLabel::clicked, this, [this] { forms().showMainMenuInstead(this); });
}

void frmElenco::Load() {
    grid->setAlignment(4, Qt::AlignLeft | Qt::AlignTop);
    m_readByLoad = Data1->Refresh();
    showRows();
    // Shown later than right away, it reads again.
    QTimer::singleShot(0, this, [this] { m_readByLoad = false; });
}

// The grid shows the set's rows with the widths of its columns.
void frmElenco::showRows() {
    grid->reset(Data1->rows());
    // A column is never narrower than its name.
    QHeaderView* header = MSFlexGrid1->horizontalHeader();
    for (int i = 0; i < 5 && i < grid->columnCount(); ++i)
        MSFlexGrid1->setColumnWidth(i,
                                    std::max(Vb::px(kColumnWidths[i]), header->sectionSizeHint(i)));
}

void frmElenco::Activate() {
    // Every activation reads the patients again: a patient added or changed on
    // the card shows up. The first one follows the reading of Load.
    if (!std::exchange(m_readByLoad, false)) {
        Data1->Refresh();
        showRows();
    }
    Design::setText(Label2, QString::number(Data1->RecordCount()));
    if (grid->rowCount() > 0)
        MSFlexGrid1->setCurrentIndex(grid->index(0, 1));
    grid->sortByText(1, 1, true);
    // The keyboard starts on the grid's current row: Enter opens it.
    MSFlexGrid1->setFocus(Qt::OtherFocusReason);
}

void frmElenco::Unload() {
    if (!forms().isEnding())
        forms().showMainMenu();
}

void frmElenco::sortSelection(bool ascending) {
    int first = MSFlexGrid1->currentIndex().column();
    int last = first;
    const QModelIndexList selected = MSFlexGrid1->selectionModel()->selectedIndexes();
    if (!selected.isEmpty()) {
        first = last = selected.first().column();
        for (const QModelIndex& i : selected) {
            first = std::min(first, i.column());
            last = std::max(last, i.column());
        }
    }
    if (first >= 0)
        grid->sortByText(first, last, ascending);
}

// Any cell of a row opens that row's patient, by the ID its model holds:
// never a number read back from the cell's text.
void frmElenco::openCardAt(const QModelIndex& index) {
    if (!index.isValid())
        return;
    const std::optional<qint64> id = grid->keyOf(index.row());
    if (!id)
        return;
    // A patient deleted since the list was read goes from it.
    if (forms().navigator().openPatient(this, *id) == Navigator::Opening::Gone)
        showAgain();
}

void frmElenco::showAgain() {
    // The same patient stays selected, wherever the reading puts it; one
    // that went leaves the selection at its place.
    const QModelIndex current = MSFlexGrid1->currentIndex();
    const int row = current.row();
    const int column = current.isValid() ? current.column() : 1;
    const QString id = row >= 0 ? grid->text(row, 0) : QString();
    Data1->Refresh();
    showRows();
    Design::setText(Label2, QString::number(Data1->RecordCount()));
    grid->sortByText(1, 1, true);
    if (grid->rowCount() == 0)
        return;
    int at = std::clamp(row, 0, grid->rowCount() - 1);
    for (int r = 0; !id.isEmpty() && r < grid->rowCount(); ++r)
        if (grid->text(r, 0) == id) {
            at = r;
            break;
        }
    MSFlexGrid1->setCurrentIndex(grid->index(at, column));
}

void frmElenco::setGridBackground(quint32 colour) {
    QPalette p = MSFlexGrid1->palette();
    p.setColor(QPalette::Base, Vb::color(colour));
    MSFlexGrid1->setPalette(p);
}

void frmElenco::layoutList() {
    const QSize room = surface()->size();
    const int shift = std::max(0, room.width() - kDesignSize.width());
    MSFlexGrid1->setGeometry(Vb::px(120), 0, Vb::px(8895) + shift, room.height());
    for (const auto& [w, designPlace] : std::as_const(m_rightColumn))
        w->move(designPlace.x() + shift, designPlace.y());
}

bool frmElenco::eventFilter(QObject* watched, QEvent* event) {
    if (watched == surface() && event->type() == QEvent::Resize)
        layoutList();
    // Enter on a row opens its patient's card, as a double click on its ID.
    if (watched == MSFlexGrid1 && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            MSFlexGrid1->currentIndex().isValid()) {
            openCardAt(grid->index(MSFlexGrid1->currentIndex().row(), 0));
            return true;
        }
    }
    if (watched == Image1) {
        // A double-click is a click (white) and then the double-click itself.
        if (event->type() == QEvent::MouseButtonDblClick) {
            m_doubleClicked = true;
            setGridBackground(kLightCyan);
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            if (!m_doubleClicked)
                setGridBackground(kWhite);
            m_doubleClicked = false;
            return true;
        }
    }
    return Form::eventFilter(watched, event);
}
