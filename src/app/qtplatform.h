#pragma once

#include "platform.h"

// The platform on the real Qt dialogs and printer.
class QtPlatform : public Platform {
public:
    int MsgBox(const QString& text, int style, const QString& title) override;
    std::optional<QString> ShowOpen(QWidget* parent, const QString& filter,
                                    const QString& title) override;
    std::optional<quint32> ShowColor(QWidget* parent, quint32 current) override;
    std::unique_ptr<QPrinter> ShowPrinter(QWidget* parent) override;
    void quit(int exitCode) override;
    bool modalShown() const override;

    // "Bitmap|*.BMP|JPG|*.JPG" to "Bitmap (*.BMP *.bmp);;JPG (*.JPG *.jpg)".
    static QString qtFilter(const QString& filter);
};
