#pragma once

#include <QTranslator>

// The few texts of Qt's own dialogs that Debian's Italian translation of
// Qt lacks ("Folder" in the file dialog, "Pages" and double-sided printing
// in the print dialog). Answers only those; every other text is left to the
// translation installed beside it.
class QtGaps : public QTranslator {
public:
    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override;
    bool isEmpty() const override { return false; }

    // Installs the one instance for the application. Needs the application
    // object.
    static void install();
};
