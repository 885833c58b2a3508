#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "platform.h"

// A platform that shows nothing: it records every message box and answers
// boxes and dialogs from a script.
class TestPlatform : public Platform {
public:
    struct Box {
        QString text;
        int style;
        QString title;  // the title shown ("Dentarc" when none was given)
    };

    TestPlatform();
    ~TestPlatform() override;

    int MsgBox(const QString& text, int style, const QString& title) override;
    std::optional<QString> ShowOpen(QWidget* parent, const QString& filter,
                                    const QString& title) override;
    std::optional<QString> AskPassword(QWidget* parent, const QString& prompt) override;
    std::optional<QString> AskText(QWidget* parent, const QString& prompt) override;
    std::optional<QString> ShowFolder(QWidget* parent, const QString& title,
                                      const QString& current) override;
    std::optional<quint32> ShowColor(QWidget* parent, quint32 current) override;
    std::unique_ptr<QPrinter> ShowPrinter(QWidget* parent) override;
    std::optional<int> ShowChoice(QWidget* parent, const QString& title, const QString& prompt,
                                  const QStringList& headers,
                                  const QList<QStringList>& rows) override;
    std::optional<QList<int>> ChooseEach(QWidget* parent, const QString& prompt,
                                         const QList<Pick>& picks) override;
    void progress(const QString& text, qint64 done, qint64 total) override;
    bool waitCancellable(const QString& text, qint64 elapsedMs) override;
    bool openLink(const QUrl& url) override;
    void quit(int exitCode) override;
    bool printWindow(QWidget* window, QPrinter* printer) override;
    bool modalShown() const override { return modal; }

    // Recorded.
    QList<Box> boxes;
    QStringList openFilters;
    int quitCount = 0;
    // The tables offered for a choice, and the progress reported.
    QList<QList<QStringList>> choicesShown;
    struct Progress {
        QString text;
        qint64 done;
        qint64 total;
    };
    QList<Progress> progressShown;
    // The links opened outside the program.
    QStringList links;
    // What each print saw: the window as printed.
    QList<QImage> printed;
    // Called with each progress reported, after it is recorded.
    std::function<void(qint64 done, qint64 total)> onProgress;
    // Called with each box as it is shown, before it is answered.
    std::function<void(const Box&)> onBox;
    // Called with the window at the moment it is printed.
    std::function<void(QWidget*)> onPrint;
    int exitCode = -1;

    // Scripted: answers to message boxes (when none is queued, OK for OK
    // boxes and No for Yes/No boxes), file names (nullopt: cancelled),
    // colours (nullopt: cancelled), and PDF files to print to (empty:
    // cancelled; nothing queued: cancelled).
    QList<int> answers;
    QList<std::optional<QString>> files;
    // Folders chosen in the folder dialog (nullopt or nothing queued:
    // cancelled), and the titles it was shown with.
    QList<std::optional<QString>> folders;
    QStringList folderTitles;
    QList<std::optional<quint32>> colors;
    // Passwords typed when asked (nullopt or nothing queued: cancelled), and
    // what the user was asked.
    QList<std::optional<QString>> passwords;
    // Scripted: answers to AskText (none queued: cancelled), and its prompts.
    QList<std::optional<QString>> texts;
    QStringList textPrompts;
    QStringList passwordPrompts;
    QStringList printFiles;
    // Rows chosen in tables (nullopt or nothing queued: cancelled).
    QList<std::optional<int>> choices;
    // Choices made row by row: what was offered, and the answers (nullopt or
    // nothing queued: cancelled).
    struct Offer {
        QString prompt;
        QList<Pick> picks;
    };
    QList<Offer> offers;
    QList<std::optional<QList<int>>> picked;
    bool modal = false;
    // The waits shown (their texts), and the wait's call on which the user
    // presses "Annulla" (0: never).
    QStringList waits;
    int cancelWaitAtCall = 0;
    int waitCalls = 0;

    QString lastText() const { return boxes.isEmpty() ? QString() : boxes.last().text; }
    void clear();
};
