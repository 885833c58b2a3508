#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>
#include <stdexcept>

class QPrinter;
class QWidget;
class QPaintDevice;

// Message box styles and answers.
namespace Mb {
constexpr int OKOnly = 0;
constexpr int YesNoCancel = 3;
constexpr int YesNo = 4;
constexpr int Critical = 16;
constexpr int Question = 32;
constexpr int Exclamation = 48;
constexpr int Information = 64;
// The second button (No) is the default one: for a question that destroys
// something, Enter does not.
constexpr int DefaultButton2 = 256;
constexpr int DefaultButton3 = 512;
constexpr int OK = 1;
constexpr int Cancel = 2;
constexpr int Yes = 6;
constexpr int No = 7;
}  // namespace Mb

// An error of the window platform, with its number (401: a window cannot be
// shown while a modal box is open).
class PlatformError : public std::runtime_error {
public:
    PlatformError(int number, const QString& description)
        : std::runtime_error(description.toStdString()), m_number(number) {}
    int number() const { return m_number; }

private:
    int m_number;
};

// Everything of the program that talks to the user outside its windows:
// message boxes, the common dialogs, the printer and the end of the process.
// The program runs on the Qt implementation; tests install one that records
// what was shown and answers from a script. A cancelled dialog is an empty
// result that the caller ends on silently.
class Platform {
public:
    virtual ~Platform() = default;

    // A message box; no title means "Dentarc". Returns Mb::OK, Mb::Yes, Mb::No
    // or Mb::Cancel.
    virtual int MsgBox(const QString& text, int style = Mb::OKOnly, const QString& title = {}) = 0;
    // The file-open dialog. filter is written "Bitmap|*.BMP|Tutti i file|*.*".
    virtual std::optional<QString> ShowOpen(QWidget* parent, const QString& filter,
                                            const QString& title = {}) = 0;
    // The folder dialog, opening on `current`: the chosen folder.
    virtual std::optional<QString> ShowFolder(QWidget* parent, const QString& title,
                                              const QString& current) = 0;
    // The colour dialog; colours in &H00BBGGRR& notation.
    virtual std::optional<quint32> ShowColor(QWidget* parent, quint32 current) = 0;
    // Asks for a password, typed unseen: nothing when cancelled.
    virtual std::optional<QString> AskPassword(QWidget* parent, const QString& prompt) = 0;
    // Asks for a line of text: nothing when cancelled.
    virtual std::optional<QString> AskText(QWidget* parent, const QString& prompt) = 0;
    // The printer dialog: the chosen printer, or nothing when cancelled.
    virtual std::unique_ptr<QPrinter> ShowPrinter(QWidget* parent) = 0;
    // A choice among rows of a table (the copies of the archive): the
    // chosen row, or nothing when cancelled.
    virtual std::optional<int> ShowChoice(QWidget* parent, const QString& title,
                                          const QString& prompt, const QStringList& headers,
                                          const QList<QStringList>& rows) = 0;
    // One row of a choice made row by row: what the row is, and the values
    // offered for it, the one marked first.
    struct Pick {
        QString caption;
        QStringList options;
        int chosen = 0;
    };
    // A choice for each row (the fields of a patient saved on two chairs):
    // the option chosen for each, or nothing when cancelled.
    virtual std::optional<QList<int>> ChooseEach(QWidget* parent, const QString& prompt,
                                                 const QList<Pick>& picks) = 0;
    // The progress of a long task that the user waits for: shown while
    // `done` is below `total`, gone when it reaches it.
    virtual void progress(const QString& text, qint64 done, qint64 total) = 0;
    // A wait the user may cancel (a picture being read), shown from
    // `elapsedMs` on with its text and "Annulla", gone when `elapsedMs` is
    // negative. False once the user has cancelled.
    virtual bool waitCancellable(const QString& text, qint64 elapsedMs) = 0;
    // Opens a link outside the program (a web page) in the desktop's own
    // viewer; false when there is none to open it.
    virtual bool openLink(const QUrl& url) = 0;
    // Ends the process once control returns to the event loop.
    virtual void quit(int exitCode) = 0;
    // True while a modal box or dialog is open.
    virtual bool modalShown() const = 0;

    // Prints a picture of the window on a printer chosen in the printer
    // dialog; false when the dialog was cancelled or printing failed.
    bool PrintForm(QWidget* window);
    // Prints a picture of the window on the printer and ends the job.
    virtual bool printWindow(QWidget* window, QPrinter* printer);

    static QString defaultTitle() { return QStringLiteral("Dentarc"); }
    // The answer of a box that nobody answered: OK, No to a question, Cancel
    // where cancelling is offered.
    static int defaultAnswer(int style);
};

// A platform for runs without a user (benchmarks, the pictures of the
// guide): shows nothing, writes each message to the standard error, answers
// OK, No or Cancel and cancels every dialog.
class SilentPlatform : public Platform {
public:
    int MsgBox(const QString& text, int style = Mb::OKOnly, const QString& title = {}) override;
    std::optional<QString> ShowOpen(QWidget*, const QString&, const QString& = {}) override {
        return std::nullopt;
    }
    std::optional<QString> ShowFolder(QWidget*, const QString&, const QString&) override {
        return std::nullopt;
    }
    std::optional<quint32> ShowColor(QWidget*, quint32) override { return std::nullopt; }
    std::optional<QString> AskPassword(QWidget*, const QString&) override { return std::nullopt; }
    std::optional<QString> AskText(QWidget*, const QString&) override { return std::nullopt; }
    std::unique_ptr<QPrinter> ShowPrinter(QWidget*) override;
    bool waitCancellable(const QString&, qint64) override { return true; }
    std::optional<int> ShowChoice(QWidget*, const QString&, const QString&, const QStringList&,
                                  const QList<QStringList>&) override {
        return std::nullopt;
    }
    std::optional<QList<int>> ChooseEach(QWidget*, const QString& prompt,
                                         const QList<Pick>&) override;
    void progress(const QString&, qint64, qint64) override {}
    bool openLink(const QUrl&) override { return false; }
    void quit(int) override {}
    bool modalShown() const override { return false; }
};

// Renders a window and scales it to fit the page (or any paint device),
// keeping its proportions.
bool renderWindow(QWidget* window, QPaintDevice* device);

Platform& platform();
void setPlatform(Platform* p);
