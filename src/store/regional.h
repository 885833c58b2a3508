#pragma once

#include <QLocale>

// The regional conventions of the program (dates day/month/year, decimal
// comma) come from the default QLocale, which the start-up sets to Italian.
// Tests may set another default to exercise a decimal point.
namespace Regional {

inline void applyItalian() {
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
}

}  // namespace Regional
