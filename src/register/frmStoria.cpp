/*
 * Shows the recorded changes of the current patient in a grid, narrows them to one field, previews
 * a picture that a change replaced or removed, puts it back on request and prints the list. Data
 * flows one way: refresh() reads the database into m_entries and rebuilds the field list, then
 * fill() copies the matching entries into m_shown and the grid. Row n of the grid is m_shown[n],
 * and the preview, the restore and the printout all rely on that match. Moving the current row
 * updates the preview and the restore button. After a picture is put back, everything is read
 * again from the database.
 */
#include "frmStoria.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPixmap>
#include <QPrinter>
#include <QPushButton>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextDocument>
#include <QVBoxLayout>
#include <memory>

#include "archivetexts.h"
#include "currentpatient.h"
#include "database.h"
#include "historytexts.h"
#include "pastpictures.h"
#include "pictureputback.h"
#include "platform.h"

namespace {

// The first choice of cboCampo. It carries an empty field as its data, which fill() takes as no
// filter.
const char* const kAllFields = "(tutti i campi)";
// Used both as the fixed width of the preview label and as the square that a picture is scaled to
// fit.
constexpr int kPreview = 200;  // pixels

}  // namespace

frmStoria::frmStoria() {
    setWindowTitle(QStringLiteral("Storia delle modifiche"));
    lblPaziente = new QLabel(surface());
    lblPaziente->setObjectName(QStringLiteral("lblPaziente"));
    QFont bold = lblPaziente->font();
    bold.setBold(true);
    lblPaziente->setFont(bold);
    lblCampo = new QLabel(QStringLiteral("&Campo:"), surface());
    lblCampo->setObjectName(QStringLiteral("lblCampo"));
    // Wide enough for its caption as written, the mnemonic's mark included.
    lblCampo->setMinimumWidth(lblCampo->fontMetrics().horizontalAdvance(lblCampo->text()));
    cboCampo = new QComboBox(surface());
    cboCampo->setObjectName(QStringLiteral("cboCampo"));
    cboCampo->setAccessibleName(QStringLiteral("Campo"));
    cboCampo->setAccessibleDescription(QStringLiteral("Mostra solo le modifiche del campo scelto"));
    cboCampo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    lblCampo->setBuddy(cboCampo);

    m_model = new QStandardItemModel(0, 6, this);
    m_model->setHorizontalHeaderLabels({QStringLiteral("Data e ora"), QStringLiteral("Chi"),
                                        QStringLiteral("Postazione"), QStringLiteral("Cosa"),
                                        QStringLiteral("Prima"), QStringLiteral("Dopo")});
    grdStoria = new QTableView(surface());
    grdStoria->setObjectName(QStringLiteral("grdStoria"));
    grdStoria->setAccessibleName(QStringLiteral("Modifiche, dalla più recente"));
    grdStoria->setModel(m_model);
    grdStoria->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdStoria->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdStoria->setSelectionMode(QAbstractItemView::SingleSelection);
    grdStoria->setWordWrap(true);
    // With this off, Tab leaves the grid for the next control instead of walking the cells, so the
    // tab order set below works from the keyboard.
    grdStoria->setTabKeyNavigation(false);
    grdStoria->verticalHeader()->hide();
    grdStoria->horizontalHeader()->setStretchLastSection(true);

    cmdRipristina = new QPushButton(QStringLiteral("&Ripristina immagine..."), surface());
    cmdRipristina->setObjectName(QStringLiteral("cmdRipristina"));
    cmdRipristina->setAccessibleDescription(
        QStringLiteral("Rimette nella cartella clinica l'immagine che la modifica scelta ha "
                       "sostituito o rimosso"));
    // Stays disabled until showChosenPicture() finds that the current row has a picture to put
    // back.
    cmdRipristina->setEnabled(false);
    // The picture the chosen entry replaced or removed, as the history keeps it.
    imgAnteprima = new QLabel(surface());
    imgAnteprima->setObjectName(QStringLiteral("imgAnteprima"));
    imgAnteprima->setAccessibleName(QStringLiteral("Immagine di prima"));
    imgAnteprima->setFixedWidth(kPreview);
    imgAnteprima->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    imgAnteprima->setWordWrap(true);
    imgAnteprima->hide();
    cmdStampa = new QPushButton(QStringLiteral("&Stampa..."), surface());
    cmdStampa->setObjectName(QStringLiteral("cmdStampa"));
    // The mnemonic is H because C already belongs to the field list's label.
    cmdChiudi = new QPushButton(QStringLiteral("C&hiudi"), surface());
    cmdChiudi->setObjectName(QStringLiteral("cmdChiudi"));

    auto* top = new QHBoxLayout;
    top->addWidget(lblPaziente, 1);
    top->addWidget(lblCampo);
    top->addWidget(cboCampo);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdRipristina);
    buttons->addStretch(1);
    buttons->addWidget(cmdStampa);
    buttons->addWidget(cmdChiudi);
    auto* layout = new QVBoxLayout(surface());
    layout->addLayout(top);
    auto* middle = new QHBoxLayout;
    middle->addWidget(grdStoria, 1);
    middle->addWidget(imgAnteprima);
    layout->addLayout(middle, 1);
    layout->addLayout(buttons);
    QWidget::setTabOrder(cboCampo, grdStoria);
    QWidget::setTabOrder(grdStoria, cmdRipristina);
    QWidget::setTabOrder(cmdRipristina, cmdStampa);
    QWidget::setTabOrder(cmdStampa, cmdChiudi);

    connect(cboCampo, &QComboBox::currentIndexChanged, this, [this] { fill(); });
    connect(cmdStampa, &QPushButton::clicked, this, [this] { print(); });
    connect(cmdRipristina, &QPushButton::clicked, this, [this] { putPictureBack(); });
    // The selection model comes into being with setModel(), so this connection must follow it.
    // Giving the grid another model later would leave the connection on the old selection model.
    connect(grdStoria->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { showChosenPicture(); });
    connect(cmdChiudi, &QPushButton::clicked, this, &Form::close);
    // A hidden window skips the reading and catches up in Activate().
    connect(&forms().currentPatient(), &CurrentPatient::changed, this, [this] {
        if (isVisible())
            refresh();
    });
    resize(980, 560);
}

// Read each time it comes forward: the card or the chart may have saved
// meanwhile.
void frmStoria::Activate() {
    refresh();
    cboCampo->setFocus(Qt::ActiveWindowFocusReason);
}

// Ends in fill(), so one call brings the heading, the field list, the grid and the preview to the
// same patient.
void frmStoria::refresh() {
    m_patient = forms().currentPatient().id();
    // Emptied before any reading, so that a missing database, no patient or a failed query leaves
    // an empty list and not the previous patient's entries.
    m_entries.clear();
    m_name.clear();
    Database* db = Database::current();
    if (db && m_patient != 0) {
        const QSqlDatabase connection = db->connection();
        QSqlQuery q(connection);
        q.prepare(QStringLiteral("SELECT cognome, Nome FROM Pazienti WHERE ID = ?"));
        q.addBindValue(m_patient);
        if (q.exec() && q.next())
            m_name =
                QStringLiteral("%1 %2").arg(q.value(0).toString(), q.value(1).toString()).trimmed();
        QSqlError failure;
        // An archive without a history shows an empty list silently; the message is for a history
        // that is there but fails to be read.
        if (History::present(connection)) {
            if (const auto entries = History::of(connection, m_patient, &failure))
                m_entries = *entries;
            else
                platform().MsgBox(
                    QStringLiteral("La storia delle modifiche non si può leggere: %1.")
                        .arg(ArchiveTexts::describe(failure)),
                    Mb::Exclamation);
        }
    }
    // An id of 0 stands for no patient. Patient 12 with both names blank gives "senza nome
    // (paziente n. 12)". The printed title uses this text too.
    m_named = m_patient == 0 ? QStringLiteral("Nessun paziente")
                             : QStringLiteral("%1 (paziente n. %2)")
                                   .arg(m_name.isEmpty() ? QStringLiteral("senza nome") : m_name)
                                   .arg(m_patient);
    lblPaziente->setText(m_named);
    setWindowTitle(m_name.isEmpty() ? QStringLiteral("Storia delle modifiche")
                                    : QStringLiteral("Storia delle modifiche - %1").arg(m_name));
    // The fields the entries name, each once, by what the user knows them by.
    const QString chosen = cboCampo->currentData().toString();
    // Clearing and refilling the list would otherwise run fill() through currentIndexChanged at
    // intermediate states. The signals stay blocked until the function returns, hence the direct
    // call to fill() at the end.
    QSignalBlocker quiet(cboCampo);
    cboCampo->clear();
    cboCampo->addItem(QLatin1String(kAllFields), QString());
    QStringList seen;
    for (const History::Entry& e : std::as_const(m_entries)) {
        // An entry that names no field gets no choice of its own, but is still listed under the
        // first one.
        if (e.field.isEmpty() || seen.contains(e.field))
            continue;
        seen << e.field;
        cboCampo->addItem(History::captionOf(e), e.field);
    }
    // Keeps the user's choice across a reread. If the new entries no longer name that field,
    // findData gives -1 and the first choice, index 0, is taken.
    cboCampo->setCurrentIndex(std::max(0, cboCampo->findData(chosen)));
    fill();
}

void frmStoria::fill() {
    const QString field = cboCampo->currentData().toString();
    // Emptied before the rows go, so that a current-row signal raised while they are removed finds
    // no entry in currentEntry().
    m_shown.clear();
    m_model->removeRows(0, m_model->rowCount());
    for (const History::Entry& e : std::as_const(m_entries)) {
        if (!field.isEmpty() && e.field != field)
            continue;
        m_shown << e;
        // An entry of kind Created leaves the "Prima" and "Dopo" cells empty.
        const bool values = e.kind != History::Kind::Created;
        QList<QStandardItem*> row;
        for (const QString& text : {History::shownWhen(e), e.who, e.where, History::what(e),
                                    values ? History::shownValue(e, false) : QString(),
                                    values ? History::shownValue(e, true) : QString()}) {
            auto* item = new QStandardItem(text);
            // The column widths are capped below, so the tooltip keeps a long text readable in
            // full.
            item->setToolTip(text);
            row << item;
        }
        m_model->appendRow(row);
    }
    // Columns first take the width of their contents, then at most 320 pixels: one that asks for
    // 500 gets 320, one that asks for 90 keeps 90. The last one still stretches to the edge.
    grdStoria->resizeColumnsToContents();
    for (int c = 0; c < m_model->columnCount(); ++c)
        grdStoria->setColumnWidth(c, std::min(grdStoria->columnWidth(c), 320));
    if (m_model->rowCount() > 0)
        grdStoria->setCurrentIndex(m_model->index(0, 0));
    // Called directly because an empty grid sets no current row, and the preview of the former
    // entry must still go away.
    showChosenPicture();
}

// The command and the preview follow the chosen entry: a picture it
// replaced or removed that the history keeps is shown and can be put back.
void frmStoria::showChosenPicture() {
    // An empty text means there is nothing to put back; it alone decides both the button and the
    // preview.
    const QString facts = pictureToPutBack();
    cmdRipristina->setEnabled(!facts.isEmpty());
    imgAnteprima->setVisible(!facts.isEmpty());
    if (facts.isEmpty())
        return;
    Database* db = Database::current();
    const std::optional<QByteArray> bytes =
        db ? PastPictures::bytesOf(db->connection(), facts) : std::nullopt;
    QImage picture;
    if (bytes)
        picture.loadFromData(*bytes);
    // Reached when no bytes were found or they could not be decoded as an image. The label then
    // shows the first word of the facts, and the restore button stays enabled.
    if (picture.isNull()) {
        imgAnteprima->setText(QStringLiteral("Immagine di prima conservata (%1): anteprima non "
                                             "disponibile.")
                                  .arg(facts.section(QLatin1Char(' '), 0, 0)));
        return;
    }
    // The proportions are kept and smaller pictures are enlarged: 1000 by 500 and 100 by 50 both
    // become 200 by 100.
    imgAnteprima->setPixmap(QPixmap::fromImage(
        picture.scaled(kPreview, kPreview, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

// The pointer leads into m_shown and holds until the next fill(). With no current row the index
// gives -1, and the result is null.
const History::Entry* frmStoria::currentEntry() const {
    const int row = grdStoria->currentIndex().row();
    return row >= 0 && row < m_shown.size() ? &m_shown[row] : nullptr;
}

QString frmStoria::pictureToPutBack() const {
    const History::Entry* e = currentEntry();
    Database* db = Database::current();
    return e && db ? PicturePutBack::factsOf(db->connection(), *e) : QString();
}

// The picture the chosen entry replaced or removed goes back into its slot,
// after a question whose default keeps the slot as it is.
bool frmStoria::putPictureBack() {
    const History::Entry* e = currentEntry();
    const QString facts = pictureToPutBack();
    if (!e || facts.isEmpty())
        return false;
    // A copy, because e points into m_shown, which any refresh rebuilds; the entry is still needed
    // after the question and after the write.
    const History::Entry entry = *e;
    const QString caption = History::captionOf(entry);
    // Any answer other than Yes leaves the slot untouched.
    if (platform().MsgBox(
            QStringLiteral("Rimettere in %1 l'immagine di prima (%2)?\n\nL'immagine che vi "
                           "si trova ora resta conservata nella storia delle modifiche.")
                .arg(caption, History::shown(entry.field, facts)),
            Mb::YesNo + Mb::Question + Mb::DefaultButton2) != Mb::Yes)
        return false;
    Database* db = Database::current();
    QString problem;
    if (!db || !PicturePutBack::putBack(db->connection(), &db->session(), entry, &problem)) {
        platform().MsgBox(QStringLiteral("Impossibile ripristinare l'immagine: %1").arg(problem),
                          Mb::Exclamation);
        return false;
    }
    // Announces the change for the patient of the entry itself, not for whoever is current by now.
    // The reread that follows brings the grid up to date with what was just written.
    forms().currentPatient().rewritten(entry.patient);
    refresh();
    return true;
}

bool frmStoria::print() {
    std::unique_ptr<QPrinter> printer = platform().ShowPrinter(this);
    if (!printer)
        return false;
    // With a field chosen, its caption is added to the title, so a partial list can't be mistaken
    // for the whole history.
    const QString title =
        QStringLiteral("Storia delle modifiche di %1, dalla più recente%2:")
            .arg(m_named, cboCampo->currentIndex() > 0
                              ? QStringLiteral(" (campo %1)").arg(cboCampo->currentText())
                              : QString());
    QTextDocument document;
    // Prints m_shown, hence the same entries and order as the grid. Set as plain text, so that
    // characters such as < in a recorded value are printed as they are and not read as markup.
    document.setPlainText(History::report(title, m_shown));
    document.print(printer.get());
    return true;
}
