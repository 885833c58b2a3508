/*
 * Stands in for the user in tests: most dialog calls first note what was asked, then take the
 * front entry of the matching script list, so answers are used up in call order. An empty list
 * gives the same result as a scripted cancel, or the default answer for a message box. The lists
 * are public, so a test fills them before the action and reads the records afterwards.
 */
#include "testplatform.h"

#include <QPrinter>
#include <QWidget>

TestPlatform::TestPlatform() {
    setPlatform(this);
}

// Passes null, not the platform that was set before this one.
TestPlatform::~TestPlatform() {
    setPlatform(nullptr);
}

int TestPlatform::MsgBox(const QString& text, int style, const QString& title) {
    boxes.append({text, style, title.isEmpty() ? defaultTitle() : title});
    // Runs before the answers are looked at, so the callback can still queue the reply to this
    // very box. Its argument refers into boxes, and showing another box from inside the callback
    // can invalidate it.
    if (onBox)
        onBox(boxes.last());
    if (!answers.isEmpty())
        return answers.takeFirst();
    return defaultAnswer(style);
}

std::optional<QString> TestPlatform::ShowOpen(QWidget*, const QString& filter, const QString&) {
    openFilters.append(filter);
    return files.isEmpty() ? std::nullopt : files.takeFirst();
}

std::optional<QString> TestPlatform::ShowFolder(QWidget*, const QString& title, const QString&) {
    folderTitles.append(title);
    return folders.isEmpty() ? std::nullopt : folders.takeFirst();
}

std::optional<QString> TestPlatform::AskText(QWidget*, const QString& prompt) {
    textPrompts.append(prompt);
    return texts.isEmpty() ? std::nullopt : texts.takeFirst();
}

std::optional<QString> TestPlatform::AskPassword(QWidget*, const QString& prompt) {
    passwordPrompts.append(prompt);
    return passwords.isEmpty() ? std::nullopt : passwords.takeFirst();
}

std::optional<quint32> TestPlatform::ShowColor(QWidget*, quint32) {
    return colors.isEmpty() ? std::nullopt : colors.takeFirst();
}

std::unique_ptr<QPrinter> TestPlatform::ShowPrinter(QWidget*) {
    const QString file = printFiles.isEmpty() ? QString() : printFiles.takeFirst();
    // An empty name and an empty queue both end here as a cancelled dialog.
    if (file.isEmpty())
        return nullptr;
    auto printer = std::make_unique<QPrinter>(QPrinter::ScreenResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(file);
    return printer;
}

std::optional<int> TestPlatform::ShowChoice(QWidget*, const QString&, const QString&,
                                            const QStringList&, const QList<QStringList>& rows) {
    choicesShown.append(rows);
    return choices.isEmpty() ? std::nullopt : choices.takeFirst();
}

std::optional<QList<int>> TestPlatform::ChooseEach(QWidget*, const QString& prompt,
                                                   const QList<Pick>& picks) {
    offers.append({prompt, picks});
    return picked.isEmpty() ? std::nullopt : picked.takeFirst();
}

void TestPlatform::progress(const QString& text, qint64 done, qint64 total) {
    progressShown.append({text, done, total});
    if (onProgress)
        onProgress(done, total);
}

bool TestPlatform::waitCancellable(const QString& text, qint64 elapsedMs) {
    // A negative time is neither recorded nor counted.
    if (elapsedMs < 0)
        return true;
    // Repeated calls of one wait leave one entry: texts A, A, B, A are kept as A, B, A.
    if (waits.isEmpty() || waits.last() != text)
        waits.append(text);
    ++waitCalls;
    // The count runs on across different waits. With cancelWaitAtCall at 3, calls 1 and 2 return
    // true, the third and later ones false.
    return cancelWaitAtCall <= 0 || waitCalls < cancelWaitAtCall;
}

bool TestPlatform::openLink(const QUrl& url) {
    links.append(url.toString());
    return true;
}

bool TestPlatform::printWindow(QWidget* window, QPrinter* printer) {
    // Grabbed before onPrint runs, so changes the callback makes are not in this image.
    printed.append(window->grab().toImage());
    if (onPrint)
        onPrint(window);
    return Platform::printWindow(window, printer);
}

// Only records the request and returns, so the caller's code carries on.
void TestPlatform::quit(int code) {
    ++quitCount;
    exitCode = code;
}

// Callbacks, modal, openFilters and printed keep their values.
void TestPlatform::clear() {
    boxes.clear();
    answers.clear();
    files.clear();
    folders.clear();
    folderTitles.clear();
    colors.clear();
    passwords.clear();
    passwordPrompts.clear();
    texts.clear();
    textPrompts.clear();
    printFiles.clear();
    choices.clear();
    choicesShown.clear();
    offers.clear();
    picked.clear();
    progressShown.clear();
    links.clear();
    waits.clear();
    cancelWaitAtCall = 0;
    waitCalls = 0;
    quitCount = 0;
    exitCode = -1;
}
