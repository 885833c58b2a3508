#pragma once

#include <QString>

// The access code of the payment notes. The settings row keeps only a salted
// hash of it (PBKDF2 with SHA-256), never the code itself. An empty or
// unreadable setting stands for the default code.
namespace AccessCode {

// The code in force until the practice chooses its own.
QString defaultCode();

// A new salted hash of the code, in the form kept by the settings row.
QString hash(const QString& code);

// True when the code is exactly the one the setting was made from: every
// character counts, blanks included.
bool matches(const QString& code, const QString& setting);

}  // namespace AccessCode
