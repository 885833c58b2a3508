#pragma once

#include <QString>

#include "serveraddress.h"

namespace ServerPasswords {

// A password the user typed for the user of an address on its server,
// kept in this process's memory only, never written anywhere: the
// connections and the server's tools made afterwards use it. When none was
// typed, the server's password file (~/.pgpass) gives it.
void remember(const ServerAddress& address, const QString& password);
void forget(const ServerAddress& address);
QString passwordFor(const ServerAddress& address);

}  // namespace ServerPasswords
