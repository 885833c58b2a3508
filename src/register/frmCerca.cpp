/*
 * Finds patients by the first letters of a surname and opens the card on the one picked. Typing
 * only brings up the drop-down list with nothing chosen; the query runs in fillList, when the list
 * is opened or the frame's free area is clicked. Rows pass from Data1 into m_entries, the list's
 * model, and openCard takes the patient's ID back from that model.
 */
#include "frmCerca.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>

#include "controls.h"
#include "database.h"
#include "design.h"
#include "platform.h"
#include "recordset.h"
#include "schema.h"
#include "searchentries.h"
#include "surnamesearch.h"

namespace {

// Places and sizes are in twips. Index -1 marks a control that belongs to no array, and "Frame1"
// near the end of a row makes the frame that control's parent.
const std::vector<Design::Control>& design() {
    using namespace Design;
    using K = Kind;
    static const std::vector<Control> rows = {
        {K::Frame, "Frame1", -1, 480, 480, 6495, 2895,
         "Scrivi le prime lettere del cognome relativo alla scheda che vuoi visualizzare"},
        {K::Text, "TXTCerca", -1, 120, 900, 1575, 315, nullptr, nullptr, "Frame1"},
        {K::Command, "Label1", -1, 1440, 1800, 1335, 495, "&Scheda", nullptr, "Frame1"},
        {K::Command, "lblElenco", -1, 1080, 3720, 1215, 495, "&Elenco"},
        {K::Command, "lblMnu", -1, 3600, 3720, 1215, 495, "&Menu"},
        {K::Text, "TextID", -1, 0, 0, 615, 285, nullptr, nullptr, nullptr, Hidden | Disabled},
    };
    return rows;
}

}  // namespace

frmCerca::frmCerca() {
    setWindowTitle(QStringLiteral("Cerca paziente"));
    // With CustomizeWindowHint the title bar has just the parts listed here, so there is no
    // minimise or maximise button.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    // Comes to 521 by 306 pixels: (7935 - 120 + 7) / 15 and (4995 - 405 + 7) / 15, rounded down.
    // It goes before the window's own fixed size, which is taken from the size hint.
    surface()->setFixedSize(Vb::clientSize(7935, 4995, false));
    setFixedSize(sizeHint());

    Data1 = new RecordSet(*Database::current(), RecordSet::Cursor::Dynaset, Schema::kTable, this);
    Data1->setObjectName(QStringLiteral("Data1"));

    Design::Controls c;
    Design::build(surface(), Data1, design(), c);
    Frame1 = c.get<QGroupBox>("Frame1");
    TXTCerca = c.get<QLineEdit>("TXTCerca");
    Label1 = c.get<CommandLabel>("Label1");
    lblElenco = c.get<CommandLabel>("lblElenco");
    lblMnu = c.get<CommandLabel>("lblMnu");
    TextID = c.get<QLineEdit>("TextID");

    // The list holds one entry per patient found, made as it is shown: the
    // whole archive opens at once.
    cboCerca = newControl<DropDownCombo>(Frame1, "cboCerca", 2040, 900, 4335, 315);
    // An editable combo has the line edit whose returnPressed is connected below; NoInsert keeps
    // Enter from adding the typed text as an entry.
    cboCerca->setEditable(true);
    cboCerca->setInsertPolicy(QComboBox::NoInsert);
    // Spares the size hint from measuring every entry, which would be slow with a long list.
    cboCerca->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_entries = new SearchEntries(this);
    cboCerca->setModel(m_entries);
    if (auto* view = qobject_cast<QListView*>(cboCerca->view()))
        view->setUniformItemSizes(true);
    cboCerca->hide();
    centerOnScreen();
    // Tab in reading order: the letters, the list found, its command, then
    // the window's commands.
    QWidget::setTabOrder(TXTCerca, cboCerca);
    QWidget::setTabOrder(cboCerca, Label1);
    QWidget::setTabOrder(Label1, lblElenco);
    QWidget::setTabOrder(lblElenco, lblMnu);

    connect(TXTCerca, &QLineEdit::textChanged, this, &frmCerca::searchTextChanged);
    connect(cboCerca, &DropDownCombo::dropDown, this, &frmCerca::fillList);
    Frame1->installEventFilter(this);
    connect(Label1, &CommandLabel::clicked, this, &frmCerca::openCard);
    // Enter on an entry of the list runs "Scheda".
    connect(cboCerca->lineEdit(), &QLineEdit::returnPressed, this, &frmCerca::openCard);
    connect(lblElenco, &CommandLabel::clicked, this,
            [this] { forms().navigator().showList(this); });
    connect(lblMnu, &CommandLabel::clicked, this, [this] { forms().showMainMenuInstead(this); });
}

void frmCerca::Load() {
    Data1->Refresh();
    cboCerca->hide();
}

// Hides the list but keeps its entries and the chosen index; the next change of the letters shows
// it again.
void frmCerca::Activate() {
    cboCerca->hide();
}

void frmCerca::Unload() {
    if (!forms().isEnding())
        forms().showMainMenu();
}

// Runs on any change of the box, including the clear() in fillList. Index -1 makes openCard ask
// for a choice until an entry is picked.
void frmCerca::searchTextChanged() {
    cboCerca->show();
    cboCerca->setCurrentIndex(-1);
    cboCerca->setEditText(QString());
}

bool frmCerca::eventFilter(QObject* watched, QEvent* event) {
    // A click on the frame's free area fills the list as opening it does.
    if (watched == Frame1 && event->type() == QEvent::MouseButtonRelease) {
        const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
        // childAt skips hidden widgets, so the place of the list counts as free area while the
        // list is hidden.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && !Frame1->childAt(pos))
            fillList();
    }
    return Form::eventFilter(watched, event);
}

void frmCerca::fillList() {
    // Emptied first, so a failed Refresh leaves no entries of an earlier search; the typed letters
    // then stay in the box.
    m_entries->setPatients({});
    const QString prefix = TXTCerca->text();
    const SurnameSearch::Query query =
        SurnameSearch::build(prefix, Dialect::engineOf(Database::current()->connection()));
    Data1->setRecordSource(query.sql, query.parameters);
    if (!Data1->Refresh())
        return;
    QVector<SearchEntries::Patient> found;
    if (const Rows* rows = Data1->rows()) {
        const int id = rows->columnIndex(QStringLiteral("ID"));
        const int surname = rows->columnIndex(QStringLiteral("cognome"));
        const int name = rows->columnIndex(QStringLiteral("Nome"));
        found.reserve(rows->count);
        for (int r = 0; r < rows->count; ++r) {
            QString s = rows->at(r, surname).toString();
            // The query's rows are checked once more against the prefix, and those that fail are
            // left out.
            if (SurnameSearch::matches(s, prefix))
                found.append(
                    {rows->at(r, id).toLongLong(), std::move(s), rows->at(r, name).toString()});
        }
    }
    m_entries->setPatients(std::move(found));
    // Every entry as wide as the longest ones need, measured on those only.
    const QFontMetrics metrics(cboCerca->view()->font());
    // Starts from the combo's own width: if that is 289 pixels, an entry measuring 300 widens all
    // of them to 312.
    int width = cboCerca->width();
    for (int row : m_entries->longest(64))
        width = std::max(width, metrics.horizontalAdvance(m_entries->entry(row)) + 12);
    m_entries->setEntrySize(QSize(width, metrics.height() + 4));
    TXTCerca->clear();
    searchTextChanged();  // also when the box was already empty
    // Also reached when the set gave no rows at all. The list, just shown by searchTextChanged, is
    // hidden again after the message.
    if (m_entries->rowCount() == 0) {
        platform().MsgBox(QStringLiteral("Nessun cognome inizia in questo modo! "), Mb::Exclamation,
                          QStringLiteral(" Nessuna corrispondenza!"));
        cboCerca->hide();
    }
}

void frmCerca::openCard() {
    const int chosen = cboCerca->currentIndex();
    // The patient is the chosen entry's, held by the list's model; an entry
    // edited since it was chosen names none.
    const auto id = chosen >= 0 && cboCerca->currentText() == cboCerca->itemText(chosen)
                        ? m_entries->idAt(chosen)
                        : std::nullopt;
    if (!id) {
        platform().MsgBox(QStringLiteral(" E' necessario prima selezionare un paziente. "),
                          Mb::Exclamation, QStringLiteral(" Richiesta dati"));
        return;
    }
    TextID->setText(QString::number(*id));
    const Navigator::Opening opening = forms().navigator().openPatient(this, *id);
    if (opening == Navigator::Opening::NotSaved) {
        // The card's pending row could not be written: it keeps its edits.
        platform().MsgBox(QStringLiteral("Dentarc ha intercettato un errore!"), Mb::Critical);
        forms().unload(this);
    } else if (opening == Navigator::Opening::Gone) {
        // The entry of a patient deleted meanwhile goes from the list.
        m_entries->removePatient(*id);
        // Without this the index could rest on a neighbour of the removed entry, and "Scheda"
        // would open a patient nobody chose.
        cboCerca->setCurrentIndex(-1);
    }
}
