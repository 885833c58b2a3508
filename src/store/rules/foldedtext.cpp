/*
 * Reduces text to plain lower-case letters for an accent-blind search, and goes the other way to
 * list the stored forms of a letter. One table of letter families feeds both directions: fold
 * looks characters up in a hash inverted from it, while formsOf folds its letter first and then
 * walks the table for the family of that plain letter.
 */
#include "foldedtext.h"

#include <QHash>
#include <QStringList>

namespace FoldedText {

namespace {

// Each accented letter of the Latin alphabets a practice meets, with its
// plain letter.
const QList<QPair<QString, QChar>>& letters() {
    static const QList<QPair<QString, QChar>> table = {
        {QStringLiteral("àáâãäåÀÁÂÃÄÅāĀăĂąĄ"), 'a'},
        {QStringLiteral("çÇćĆčČ"), 'c'},
        {QStringLiteral("ďĎđĐ"), 'd'},
        {QStringLiteral("èéêëÈÉÊËēĒęĘěĚ"), 'e'},
        {QStringLiteral("ìíîïÌÍÎÏīĪ"), 'i'},
        {QStringLiteral("łŁ"), 'l'},
        {QStringLiteral("ñÑńŃňŇ"), 'n'},
        {QStringLiteral("òóôõöøÒÓÔÕÖØōŌőŐ"), 'o'},
        {QStringLiteral("řŘ"), 'r'},
        {QStringLiteral("śŚšŠşŞ"), 's'},
        {QStringLiteral("ťŤ"), 't'},
        {QStringLiteral("ùúûüÙÚÛÜūŪůŮűŰ"), 'u'},
        {QStringLiteral("ýÿÝŸ"), 'y'},
        {QStringLiteral("źŹżŻžŽ"), 'z'},
    };
    return table;
}

const QHash<QChar, QChar>& plainOf() {
    // Built once, at the first call; both cases of an accented letter lead to the same lower-case
    // one.
    static const QHash<QChar, QChar> map = [] {
        QHash<QChar, QChar> m;
        for (const auto& [accented, plain] : letters())
            for (const QChar c : accented)
                m.insert(c, plain);
        return m;
    }();
    return map;
}

}  // namespace

QString fold(const QString& text) {
    QString out = text;
    // One character replaces one, so length and positions match the input. "È" becomes "e" through
    // the hash; a character outside the table, such as a combining accent, stays as it is.
    for (QChar& c : out) {
        if (c.unicode() < 0x80)
            c = QChar(c.unicode() >= 'A' && c.unicode() <= 'Z' ? c.unicode() + 32 : c.unicode());
        else
            c = plainOf().value(c, c);
    }
    return out;
}

QStringList formsOf(QChar letter) {
    const QString plain = fold(QString(letter));
    QStringList forms{plain};
    for (const auto& [accented, base] : letters())
        if (QString(base) == plain)
            for (const QChar c : accented)
                forms << QString(c);
    // A letter beyond ASCII outside the families: both of its cases.
    if (letter.unicode() >= 0x80 && forms.size() == 1) {
        // "ω" gives "ω" and then "Ω": the check skips the case already listed.
        for (const QChar c : {letter.toLower(), letter.toUpper()})
            if (!forms.contains(QString(c)))
                forms << QString(c);
    }
    return forms;
}

}  // namespace FoldedText
