#pragma once

#include <QButtonGroup>
#include <QDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <memory>

#include "platform.h"

// The platform on the real Qt dialogs and printer.
class QtPlatform : public Platform {
public:
    int MsgBox(const QString& text, int style, const QString& title) override;
    std::optional<QString> ShowOpen(QWidget* parent, const QString& filter,
                                    const QString& title) override;
    std::optional<quint32> ShowColor(QWidget* parent, quint32 current) override;
    std::unique_ptr<QPrinter> ShowPrinter(QWidget* parent) override;
    std::optional<QString> AskPassword(QWidget* parent, const QString& prompt) override;
    std::optional<QString> AskText(QWidget* parent, const QString& prompt) override;
    std::optional<QString> ShowFolder(QWidget* parent, const QString& title,
                                      const QString& current) override;
    bool waitCancellable(const QString& text, qint64 elapsedMs) override;
    std::optional<int> ShowChoice(QWidget* parent, const QString& title, const QString& prompt,
                                  const QStringList& headers,
                                  const QList<QStringList>& rows) override;
    std::optional<QList<int>> ChooseEach(QWidget* parent, const QString& prompt,
                                         const QList<Pick>& picks) override;
    void progress(const QString& text, qint64 done, qint64 total) override;
    bool openLink(const QUrl& url) override;
    void quit(int exitCode) override;
    bool modalShown() const override;

    // "Bitmap|*.BMP|JPG|*.JPG" to "Bitmap (*.BMP *.bmp);;JPG (*.JPG *.jpg)".
    static QString qtFilter(const QString& filter);

    // The message box of a text, a style and a title, ready to be shown;
    // and the answer its clicked button gives (Mb::OK, Mb::Yes, Mb::No).
    static void prepareBox(QMessageBox& box, const QString& text, int style, const QString& title);
    static int answerOf(const QMessageBox& box);
    // The dialog of a choice row by row, ready to be shown: a group of
    // options per row, in a scrolled part so that the dialog fits the
    // screen; and the options its groups hold checked.
    static QList<QButtonGroup*> prepareChoices(QDialog& dialog, const QString& prompt,
                                               const QList<Pick>& picks);
    static QList<int> choicesOf(const QList<QButtonGroup*>& groups);

private:
    QString m_lastFolder;
    std::unique_ptr<QProgressDialog> m_progress;
    std::unique_ptr<QProgressDialog> m_wait;
};
