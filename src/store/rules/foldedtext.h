#pragma once

#include <QString>

#include <QStringList>

// Text folded for a search that forgives accents and case: unaccented
// letters in lower case ("Èrcoli" and "ercoli" are one).
namespace FoldedText {

QString fold(const QString& text);

// Every form a letter may take in a stored text that folds to the letter's
// own fold: "e" gives "e", "è", "È", "é", "É"...; a letter of no accented
// family gives itself (and its other case, when it has one beyond ASCII).
QStringList formsOf(QChar letter);

}  // namespace FoldedText
