#pragma once

#include <QString>

// A file layer for the storage that fails on purpose: it passes every call
// to the system's own layer, counts the reads, writes and syncs, and makes
// the n-th one of a kind fail with the code asked for, as a full or failing
// disk would. It can also open archives read only, as a read-only disk does.
// Installed as the default for every connection opened afterwards.
namespace FaultVfs {

enum class Op { Read, Write, Sync };

void install();
void uninstall();

// Counters to zero, no failure planned, read-write files.
void reset();
// The n-th call of `op` from now (1 = the next) fails with `code`
// (SQLITE_FULL, SQLITE_IOERR_WRITE, ...); only files whose name contains
// `only` count, when given.
void failAt(Op op, int n, int code, const QString& only = QString());
// Calls of `op` since the last reset (of the files that count).
int count(Op op);
// Whether the planned failure happened.
bool triggered();
// Archives are opened read only.
void setReadOnly(bool readOnly);

}  // namespace FaultVfs
