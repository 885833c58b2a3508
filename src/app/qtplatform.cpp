/*
 * Carries out the platform's requests with Qt's modal dialogs, translating styles, filters and
 * colours on the way in and results on the way out. A cancelled file or colour dialog gives
 * nullopt, and a cancelled print dialog gives a null pointer.
 */
#include "qtplatform.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

#include "vb.h"

int QtPlatform::MsgBox(const QString& text, int style, const QString& title) {
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(title.isEmpty() ? defaultTitle() : title);
    box.setText(text);
    // The style packs two choices: bits 0xf0 select the icon and bits 0x0f the buttons.
    switch (style & 0xf0) {
        case Mb::Critical:
            box.setIcon(QMessageBox::Critical);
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
    if ((style & 0x0f) == Mb::YesNo) {
        QAbstractButton* yes = box.addButton(QStringLiteral("&Sì"), QMessageBox::YesRole);
        box.addButton(QStringLiteral("&No"), QMessageBox::NoRole);
        box.exec();
        // Only a click on the first button gives Yes; closing the box in another way counts as No.
        return box.clickedButton() == yes ? Mb::Yes : Mb::No;
    }
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.exec();
    return Mb::OK;
}

QString QtPlatform::qtFilter(const QString& filter) {
    const QStringList parts = filter.split('|');
    QStringList out;
    // Parts are taken in pairs of description and patterns, and a last part without a partner is
    // dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(';', Qt::SkipEmptyParts)) {
            patterns << p;
            // Adds a lower-case twin for file systems that tell case apart: "*.BMP;*.gif" becomes
            // "*.BMP *.bmp *.gif".
            if (p.toLower() != p)
                patterns << p.toLower();
        }
        out << QStringLiteral("%1 (%2)").arg(parts[i], patterns.join(' '));
    }
    return out.join(QStringLiteral(";;"));
}

std::optional<QString> QtPlatform::ShowOpen(QWidget* parent, const QString& filter,
                                            const QString& title) {
    const QString name = QFileDialog::getOpenFileName(
        parent, title.isEmpty() ? QStringLiteral("Apri") : title, QString(), qtFilter(filter));
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

std::optional<quint32> QtPlatform::ShowColor(QWidget* parent, quint32 current) {
    const QColor c = QColorDialog::getColor(Vb::color(current), parent);
    if (!c.isValid())
        return std::nullopt;
    return Vb::fromColor(c);
}

std::unique_ptr<QPrinter> QtPlatform::ShowPrinter(QWidget* parent) {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // The dialog writes the user's choices into this printer, which then passes to the caller.
    QPrintDialog dialog(printer.get(), parent);
    if (dialog.exec() != QDialog::Accepted)
        return nullptr;
    return printer;
}

void QtPlatform::quit(int exitCode) {
    // This returns to its caller; the event loop ends afterwards and hands the code to main(),
    // which still runs its finishing step.
    QCoreApplication::exit(exitCode);
}

bool QtPlatform::modalShown() const {
    return QApplication::activeModalWidget() != nullptr;
}
