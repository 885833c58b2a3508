/*
 * Keeps the one platform object that the program reaches through platform(), and supplies the
 * parts that need no real dialog. Printing goes from PrintForm through the overridable ShowPrinter
 * and printWindow to renderWindow. setPlatform must come before the first use of platform().
 */
#include "platform.h"

#include "dicom.h"

#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QWidget>
#include <cstdio>

namespace {
// Not owned: replacing it deletes nothing.
Platform* g_platform = nullptr;
}

Platform& platform() {
    Q_ASSERT(g_platform);
    return *g_platform;
}

void setPlatform(Platform* p) {
    g_platform = p;
    // The wait for a DICOM picture is shown, and may be cancelled.
    Dicom::setWaitHook([](qint64 elapsedMs) {
        // Looked up at each call; with no platform set, the wait simply goes on.
        return !g_platform ||
               g_platform->waitCancellable(
                   QStringLiteral("Lettura dell'immagine DICOM in corso..."), elapsedMs);
    });
}

bool renderWindow(QWidget* window, QPaintDevice* device) {
    const QPixmap picture = window->grab();
    QPainter painter;
    // A null picture stops here before the painter begins, so no print job is started.
    if (picture.isNull() || !painter.begin(device))
        return false;
    QRect page = painter.viewport();
    if (auto* printer = dynamic_cast<QPrinter*>(device))
        page = printer->pageLayout().paintRectPixels(printer->resolution());
    page.moveTopLeft(QPoint(0, 0));
    // Small windows are enlarged too: 800x600 on a page of 2000x3000 becomes 2000x1500.
    QSize fit = picture.size().scaled(page.size(), Qt::KeepAspectRatio);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(QRect(QPoint(0, 0), fit), picture);
    return painter.end();
}

bool Platform::PrintForm(QWidget* window) {
    std::unique_ptr<QPrinter> printer = ShowPrinter(window);
    if (!printer)
        return false;
    return printWindow(window, printer.get());
}

bool Platform::printWindow(QWidget* window, QPrinter* printer) {
    return renderWindow(window, printer);
}

int SilentPlatform::MsgBox(const QString& text, int style, const QString&) {
    std::fprintf(stderr, "%s\n", qPrintable(text));
    return defaultAnswer(style);
}

std::optional<QList<int>> SilentPlatform::ChooseEach(QWidget*, const QString& prompt,
                                                     const QList<Pick>&) {
    std::fprintf(stderr, "%s\n", qPrintable(prompt));
    return std::nullopt;
}

std::unique_ptr<QPrinter> SilentPlatform::ShowPrinter(QWidget*) {
    return nullptr;
}

int Platform::defaultAnswer(int style) {
    // The low four bits hold the buttons: YesNo + Question + DefaultButton2 is 292, which masks to
    // 4, so the answer is No.
    switch (style & 0x0f) {
        case Mb::YesNo:
            return Mb::No;
        case Mb::YesNoCancel:
            return Mb::Cancel;
        default:
            return Mb::OK;
    }
}
