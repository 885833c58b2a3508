#pragma once

#include <QString>

// The password of a shared archive's user, when the server asks for one and
// the password file (~/.pgpass) does not give it: the user types it, and it
// is kept in this run's memory only, never written anywhere.
namespace ServerPassword {

// Asks for it once; `refusedBefore` says the last one typed was refused.
// False when the user cancels (and the one kept before is forgotten).
bool ask(const QString& address, bool refusedBefore);

// What a workstation finds at the address (see Database::probeServer),
// asking for the password while the server refuses the one it has.
bool probe(const QString& address, QString* said);

// Asks until the server accepts it, when the server wants one; false only
// when the user cancels. Any other refusal is left to the caller to say.
bool ensure(const QString& address);

}  // namespace ServerPassword
