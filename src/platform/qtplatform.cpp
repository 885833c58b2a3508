/*
 * Puts up modal Qt dialogs and turns their outcome into plain values: a message box answers with
 * an Mb number, the other questions with an empty optional or a null pointer when the user backs
 * out. The message box and the row-by-row choice are split into a step that builds the dialog and
 * a step that reads it, with exec() between them. Progress and cancellable waits span many calls
 * instead: the first creates a box held in a member, later ones update it, and a closing call
 * drops it. The folder of the last opened file is also remembered between calls.
 */
#include "qtplatform.h"

#include <QApplication>
#include <QColorDialog>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "vb.h"

// The style packs several choices in one number: the low four bits pick the buttons, the next four
// the icon, and the DefaultButton flags the button that Enter presses. Mb::YesNo and
// Mb::YesNoCancel get their own buttons; any other button value gets a lone OK. The buttons are
// added by text and role, so answerOf has to read the role, not a standard button.
void QtPlatform::prepareBox(QMessageBox& box, const QString& text, int style,
                            const QString& title) {
    box.setWindowTitle(title.isEmpty() ? defaultTitle() : title);
    box.setText(text);
    switch (style & 0xf0) {
        case Mb::Critical:
            box.setIcon(QMessageBox::Critical);
            break;
        case Mb::Question:
            box.setIcon(QMessageBox::Question);
            break;
        case Mb::Exclamation:
            box.setIcon(QMessageBox::Warning);
            break;
        case Mb::Information:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            box.setIcon(QMessageBox::NoIcon);
    }
    if ((style & 0x0f) == Mb::YesNo || (style & 0x0f) == Mb::YesNoCancel) {
        QPushButton* yes = box.addButton(QStringLiteral("&Sì"), QMessageBox::YesRole);
        QPushButton* no = box.addButton(QStringLiteral("&No"), QMessageBox::NoRole);
        // Esc and the window's close button count as No here; when there is a Cancel button, it
        // takes over that part below.
        box.setEscapeButton(no);
        box.setDefaultButton(style & Mb::DefaultButton2 ? no : yes);
        if ((style & 0x0f) == Mb::YesNoCancel) {
            QPushButton* cancel = box.addButton(QStringLiteral("Annulla"), QMessageBox::RejectRole);
            box.setEscapeButton(cancel);
            if (style & Mb::DefaultButton3)
                box.setDefaultButton(cancel);
        }
    } else {
        box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    }
}

// Needs a box filled by prepareBox, since both the roles and the number of buttons are read back
// as it set them.
int QtPlatform::answerOf(const QMessageBox& box) {
    const QAbstractButton* clicked = box.clickedButton();
    // buttonRole takes a non-const pointer although it changes nothing, hence the cast.
    switch (clicked ? box.buttonRole(const_cast<QAbstractButton*>(clicked))
                    : QMessageBox::InvalidRole) {
        case QMessageBox::YesRole:
            return Mb::Yes;
        case QMessageBox::NoRole:
            return Mb::No;
        case QMessageBox::RejectRole:
            return Mb::Cancel;
        // OK lands here too, as its AcceptRole has no case of its own. The style is worked out
        // from the button count: one is OKOnly, three is YesNoCancel, two is YesNo.
        default:
            // Closed without a button: as if nobody had answered.
            return defaultAnswer(box.buttons().size() == 1   ? Mb::OKOnly
                                 : box.buttons().size() == 3 ? Mb::YesNoCancel
                                                             : Mb::YesNo);
    }
}

int QtPlatform::MsgBox(const QString& text, int style, const QString& title) {
    QMessageBox box(QApplication::activeWindow());
    prepareBox(box, text, style, title);
    box.exec();
    return answerOf(box);
}

// Returns the index of the chosen row in `rows`, or nullopt on Cancel. With no rows there is no
// current item, so even OK gives nullopt. The index matches because items are added in order and
// the table is not sorted; turning sorting on would need the row number stored in each item.
std::optional<int> QtPlatform::ShowChoice(QWidget* parent, const QString& title,
                                          const QString& prompt, const QStringList& headers,
                                          const QList<QStringList>& rows) {
    QDialog dialog(parent ? parent : QApplication::activeWindow());
    dialog.setWindowTitle(title.isEmpty() ? defaultTitle() : title);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(prompt, &dialog));
    auto* table = new QTreeWidget(&dialog);
    table->setAccessibleName(title.isEmpty() ? prompt : title);
    table->setRootIsDecorated(false);
    table->setHeaderLabels(headers);
    for (const QStringList& row : rows)
        table->addTopLevelItem(new QTreeWidgetItem(row));
    // Done after the rows are in, so that the widths fit the cells and not just the headers.
    for (int c = 0; c < headers.size(); ++c)
        table->resizeColumnToContents(c);
    if (!rows.isEmpty())
        table->setCurrentItem(table->topLevelItem(0));
    layout->addWidget(table);
    auto* buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Annulla"), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // A double click on a row first makes it current, so accepting at once returns that row.
    QObject::connect(table, &QTreeWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialog.resize(dialog.sizeHint().expandedTo(QSize(520, 360)));
    if (dialog.exec() != QDialog::Accepted || !table->currentItem())
        return std::nullopt;
    return table->indexOfTopLevelItem(table->currentItem());
}

// The groups come back in the order of `picks`. Each group is a child of its box and so of the
// dialog, which makes the returned pointers valid only as long as the dialog lives.
QList<QButtonGroup*> QtPlatform::prepareChoices(QDialog& dialog, const QString& prompt,
                                                const QList<Pick>& picks) {
    dialog.setWindowTitle(defaultTitle());
    auto* layout = new QVBoxLayout(&dialog);
    auto* said = new QLabel(prompt, &dialog);
    // Plain text, so that a prompt with "<" or "&lt;" in it is shown as written and not read as
    // markup.
    said->setTextFormat(Qt::PlainText);
    said->setWordWrap(true);
    layout->addWidget(said);
    auto* area = new QScrollArea(&dialog);
    area->setWidgetResizable(true);
    area->setAccessibleName(QStringLiteral("Campi da scegliere"));
    auto* fields = new QWidget(area);
    auto* column = new QVBoxLayout(fields);
    QList<QButtonGroup*> groups;
    for (const Pick& pick : picks) {
        auto* box = new QGroupBox(pick.caption, fields);
        box->setAccessibleName(pick.caption);
        auto* inBox = new QVBoxLayout(box);
        auto* group = new QButtonGroup(box);
        for (int i = 0; i < pick.options.size(); ++i) {
            auto* option = new QRadioButton(pick.options[i], box);
            // A `chosen` outside the options, such as -1, leaves the whole group unchecked;
            // choicesOf then reports 0 for it.
            option->setChecked(i == pick.chosen);
            // The button's id is its index in the options, which is what choicesOf returns through
            // checkedId().
            group->addButton(option, i);
            inBox->addWidget(option);
        }
        column->addWidget(box);
        groups << group;
    }
    // Takes up the spare height, so that few rows stay together at the top instead of spreading
    // out.
    column->addStretch();
    area->setWidget(fields);
    layout->addWidget(area, 1);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("Annulla"), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // As tall as its rows, never taller than the screen: the rows scroll.
    const QScreen* screen = dialog.screen() ? dialog.screen() : QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // The scroll area's own size hint is bounded and may not cover all rows, so their full height
    // is added, along with the width of a scroll bar that may appear.
    const QSize wanted = dialog.sizeHint() + QSize(area->verticalScrollBar()->sizeHint().width(),
                                                   fields->sizeHint().height());
    // At least 520 wide, but at most nine tenths of the screen either way. On the fallback 1024 x
    // 768 that is 921 x 691, so 40 tall rows end up scrolling inside 691 pixels.
    dialog.resize(std::min(std::max(wanted.width(), 520), room.width() * 9 / 10),
                  std::min(wanted.height(), room.height() * 9 / 10));
    // The keyboard starts on the first row's checked option, and Enter still confirms through the
    // default OK button.
    if (!groups.isEmpty() && groups.first()->checkedButton())
        groups.first()->checkedButton()->setFocus();
    return groups;
}

QList<int> QtPlatform::choicesOf(const QList<QButtonGroup*>& groups) {
    QList<int> chosen;
    // checkedId() is -1 when nothing is checked; it becomes 0, the first option, so the list has
    // one index for each group.
    for (const QButtonGroup* group : groups)
        chosen << std::max(group->checkedId(), 0);
    return chosen;
}

std::optional<QList<int>> QtPlatform::ChooseEach(QWidget* parent, const QString& prompt,
                                                 const QList<Pick>& picks) {
    QDialog dialog(parent ? parent : QApplication::activeWindow());
    const QList<QButtonGroup*> groups = prepareChoices(dialog, prompt, picks);
    // The groups are read below while the dialog is still in scope, because they die with it.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return choicesOf(groups);
}

namespace {

// The box of a long task over the active window, shown once it has lasted
// `delayMs`; a cancel button when `cancel` is given.
std::unique_ptr<QProgressDialog> progressBox(const QString& text, const QString& cancel,
                                             int maximum, int delayMs) {
    auto box =
        std::make_unique<QProgressDialog>(text, cancel, 0, maximum, QApplication::activeWindow());
    box->setWindowTitle(Platform::defaultTitle());
    box->setWindowModality(Qt::ApplicationModal);
    box->setMinimumDuration(delayMs);
    // Reaching the maximum neither resets nor hides the box; progress() and waitCancellable() drop
    // it themselves.
    box->setAutoClose(false);
    box->setAutoReset(false);
    return box;
}

}  // namespace

// Call it repeatedly with a growing `done`. The box goes away once `done` reaches `total`, or with
// a `total` of 0 or less, so a task that stops early has to make such a call too.
void QtPlatform::progress(const QString& text, qint64 done, qint64 total) {
    if (done >= total || total <= 0) {
        m_progress.reset();
        return;
    }
    if (!m_progress)
        m_progress = progressBox(text, QString(), 1000, 500);
    m_progress->setLabelText(text);
    // Scaled to thousandths because byte counts may not fit the int that the box takes:
    // 3,000,000,000 of 4,000,000,000 gives 750.
    m_progress->setValue(int(done * 1000 / total));
}

// Returns false once the user has cancelled. The box stays in m_wait, still marked as cancelled,
// until a call with a negative time drops it; without that closing call the next wait would begin
// cancelled.
bool QtPlatform::waitCancellable(const QString& text, qint64 elapsedMs) {
    if (elapsedMs < 0) {
        m_wait.reset();
        return true;
    }
    if (!m_wait)
        m_wait = progressBox(text, QStringLiteral("Annulla"), 0, 300);
    m_wait->setValue(0);
    // The windows are drawn and the button answers while the wait lasts;
    // until the box shows (and keeps the windows from the user), a click
    // cannot start another command in the middle of this one.
    QCoreApplication::processEvents(m_wait->isVisible() ? QEventLoop::AllEvents
                                                        : QEventLoop::ExcludeUserInputEvents);
    // The program's end, heard meanwhile, takes the box away: the wait ends.
    return m_wait && !m_wait->wasCanceled();
}

// The filter alternates names and patterns, split by "|"; a last name without a pattern is
// dropped. A pattern with capitals is also given in lower case, because file names can be
// case-sensitive: "Tutti|*.*|JPG|*.JPG" becomes "Tutti (*);;JPG (*.JPG *.jpg)".
QString QtPlatform::qtFilter(const QString& filter) {
    const QStringList parts = filter.split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(';', Qt::SkipEmptyParts)) {
            // "Every file" is every file here, also one without an extension
            // (a radiograph unit's "IMG0001").
            if (p == QLatin1String("*.*")) {
                patterns << QStringLiteral("*");
                continue;
            }
            patterns << p;
            if (p.toLower() != p)
                patterns << p.toLower();
        }
        // Both values go into a single arg() call, so a "%1" or "%2" inside a name is not replaced
        // in turn.
        out << QStringLiteral("%1 (%2)").arg(parts[i], patterns.join(' '));
    }
    return out.join(QStringLiteral(";;"));
}

std::optional<QString> QtPlatform::ShowOpen(QWidget* parent, const QString& filter,
                                            const QString& title) {
    // The dialog opens where the last file was taken from.
    const QString name = QFileDialog::getOpenFileName(
        parent, title.isEmpty() ? QStringLiteral("Apri") : title, m_lastFolder, qtFilter(filter));
    if (name.isEmpty())
        return std::nullopt;
    // Set only after a file was picked; cancelling keeps the earlier folder.
    m_lastFolder = QFileInfo(name).absolutePath();
    return name;
}

std::optional<QString> QtPlatform::ShowFolder(QWidget* parent, const QString& title,
                                              const QString& current) {
    const QString name = QFileDialog::getExistingDirectory(parent, title, current);
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

// OK on an empty field returns an empty string, Cancel returns nullopt; callers can tell the two
// apart.
std::optional<QString> QtPlatform::AskText(QWidget* parent, const QString& prompt) {
    QInputDialog dialog(parent);
    dialog.setWindowTitle(defaultTitle());
    dialog.setLabelText(prompt);
    dialog.setOkButtonText(QStringLiteral("OK"));
    dialog.setCancelButtonText(QStringLiteral("Annulla"));
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

std::optional<QString> QtPlatform::AskPassword(QWidget* parent, const QString& prompt) {
    QInputDialog dialog(parent);
    dialog.setWindowTitle(defaultTitle());
    dialog.setLabelText(prompt);
    dialog.setTextEchoMode(QLineEdit::Password);
    dialog.setOkButtonText(QStringLiteral("OK"));
    dialog.setCancelButtonText(QStringLiteral("Annulla"));
    // Asks on-screen keyboards and input methods not to store the password or suggest words from
    // it.
    dialog.setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

// `current` may be a system colour, but the result is a plain RGB number: once confirmed, the
// colour no longer follows the palette.
std::optional<quint32> QtPlatform::ShowColor(QWidget* parent, quint32 current) {
    const QColor c = QColorDialog::getColor(Vb::color(current), parent);
    // Cancelling gives an invalid QColor, which is not the same as black.
    if (!c.isValid())
        return std::nullopt;
    return Vb::fromColor(c);
}

std::unique_ptr<QPrinter> QtPlatform::ShowPrinter(QWidget* parent) {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // The dialog writes the user's settings straight into the printer, so the object returned is
    // ready to print with and belongs to the caller.
    QPrintDialog dialog(printer.get(), parent);
    if (dialog.exec() != QDialog::Accepted)
        return nullptr;
    return printer;
}

bool QtPlatform::openLink(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

void QtPlatform::quit(int exitCode) {
    // Only asks the event loop to end; the code after the call still runs.
    QCoreApplication::exit(exitCode);
}

bool QtPlatform::modalShown() const {
    return QApplication::activeModalWidget() != nullptr;
}
