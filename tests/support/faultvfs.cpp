/*
 * Wraps SQLite's default VFS in one that forwards calls to it and can make a chosen read, write or
 * sync fail. install() must run before the connections under test are opened, because SQLite picks
 * the VFS at open time. From then on xOpen places a File in front of the real layer's file and
 * hands SQLite g_methods; xRead, xWrite and xSync ask fault() first and forward when it returns
 * SQLITE_OK. The plan set by failAt() and the counters are globals, so one plan covers all the
 * files opened through the wrapper.
 */
#include "faultvfs.h"

#include <sqlite3.h>

#include <cstring>
#include <string>

namespace FaultVfs {

namespace {

sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_vfs;
sqlite3_io_methods g_methods;
bool g_installed = false;

// Indexed by int(Op): reads at 0, writes at 1, syncs at 2. A new Op needs a larger array and a
// further zero in both reset() and failAt().
int g_counts[3] = {0, 0, 0};
Op g_failOp = Op::Read;
// Zero means no failure is planned; counting starts at 1.
int g_failAt = 0;
int g_failCode = SQLITE_OK;
std::string g_only;
bool g_triggered = false;
bool g_readOnly = false;

// SQLite allocates szOsFile bytes and treats them as an sqlite3_file, so base must stay the first
// member for the casts to hold. The real layer's own file object lies directly behind this struct.
struct File {
    sqlite3_file base;
    sqlite3_file* real;
    const char* name;  // valid until the file is closed
};

sqlite3_file* real(sqlite3_file* f) {
    return reinterpret_cast<File*>(f)->real;
}

// Counts the call, then decides whether it fails. After failAt(Op::Write, 2, SQLITE_FULL) the
// first write gets 1 and passes, the second gets 2 and returns SQLITE_FULL, and the third passes
// again: a plan strikes once.
int fault(sqlite3_file* f, Op op) {
    const char* name = reinterpret_cast<File*>(f)->name;
    // With a filter set, files that don't match are neither counted nor failed. SQLite opens some
    // temporary files without a name, and these count as not matching.
    if (!g_only.empty() && (!name || !std::strstr(name, g_only.c_str())))
        return SQLITE_OK;
    const int n = ++g_counts[int(op)];
    if (g_failAt > 0 && op == g_failOp && n == g_failAt) {
        g_triggered = true;
        return g_failCode;
    }
    return SQLITE_OK;
}

int xClose(sqlite3_file* f) {
    const int rc = real(f)->pMethods->xClose(real(f));
    // Null methods tell SQLite that the file is no longer open.
    f->pMethods = nullptr;
    return rc;
}
int xRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
    // A planned failure returns before the real layer is called, so the buffer stays as it was.
    // Likewise a failed write or sync leaves the file on disk untouched.
    if (const int rc = fault(f, Op::Read))
        return rc;
    return real(f)->pMethods->xRead(real(f), buffer, amount, offset);
}
int xWrite(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
    if (const int rc = fault(f, Op::Write))
        return rc;
    return real(f)->pMethods->xWrite(real(f), buffer, amount, offset);
}
int xTruncate(sqlite3_file* f, sqlite3_int64 size) {
    return real(f)->pMethods->xTruncate(real(f), size);
}
int xSync(sqlite3_file* f, int flags) {
    if (const int rc = fault(f, Op::Sync))
        return rc;
    return real(f)->pMethods->xSync(real(f), flags);
}
int xFileSize(sqlite3_file* f, sqlite3_int64* size) {
    return real(f)->pMethods->xFileSize(real(f), size);
}
int xLock(sqlite3_file* f, int lock) {
    return real(f)->pMethods->xLock(real(f), lock);
}
int xUnlock(sqlite3_file* f, int lock) {
    return real(f)->pMethods->xUnlock(real(f), lock);
}
int xCheckReservedLock(sqlite3_file* f, int* out) {
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int xFileControl(sqlite3_file* f, int op, void* arg) {
    return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int xSectorSize(sqlite3_file* f) {
    return real(f)->pMethods->xSectorSize(real(f));
}
int xDeviceCharacteristics(sqlite3_file* f) {
    return real(f)->pMethods->xDeviceCharacteristics(real(f));
}
int xShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
}
int xShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void xShmBarrier(sqlite3_file* f) {
    real(f)->pMethods->xShmBarrier(real(f));
}
int xShmUnmap(sqlite3_file* f, int deleteFlag) {
    return real(f)->pMethods->xShmUnmap(real(f), deleteFlag);
}
int xFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
    // Pages are always read through xRead, so that every read counts.
    (void)f;
    (void)offset;
    (void)amount;
    *out = nullptr;
    // SQLITE_OK with a null page is not an error to SQLite: it means that no mapping is available,
    // and it falls back to xRead.
    return SQLITE_OK;
}
int xUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
    // xFetch hands out no pages, so there is none to give back; a null page is answered here
    // without asking the real layer.
    return page ? real(f)->pMethods->xUnfetch(real(f), offset, page) : SQLITE_OK;
}

// SQLite supplies the memory, sized by szOsFile. The real file is placed at f + 1, and the methods
// stay null until the real layer has opened something.
int xOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* f = reinterpret_cast<File*>(file);
    f->real = reinterpret_cast<sqlite3_file*>(f + 1);
    f->name = name;
    f->base.pMethods = nullptr;
    // Journals and WAL files keep their flags; the main database alone is turned read only.
    // SQLITE_OPEN_CREATE goes too, as it is valid only together with read-write.
    if (g_readOnly && (flags & SQLITE_OPEN_MAIN_DB))
        flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
    const int rc = g_real->xOpen(g_real, name, f->real, flags, outFlags);
    // This looks at the real methods, not at rc: SQLite calls xClose even after a failed open if
    // the methods are set, and the real file must then get its close.
    if (f->real->pMethods)
        f->base.pMethods = &g_methods;
    return rc;
}
// From here on the calls pass g_real in place of the wrapper, since the real layer may read data
// from its own sqlite3_vfs. None of them touches the counters.
int xDelete(sqlite3_vfs*, const char* name, int syncDir) {
    return g_real->xDelete(g_real, name, syncDir);
}
int xAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
    return g_real->xAccess(g_real, name, flags, out);
}
int xFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return g_real->xFullPathname(g_real, name, size, out);
}
void* xDlOpen(sqlite3_vfs*, const char* name) {
    return g_real->xDlOpen(g_real, name);
}
void xDlError(sqlite3_vfs*, int size, char* out) {
    g_real->xDlError(g_real, size, out);
}
void (*xDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
    return g_real->xDlSym(g_real, handle, symbol);
}
void xDlClose(sqlite3_vfs*, void* handle) {
    g_real->xDlClose(g_real, handle);
}
int xRandomness(sqlite3_vfs*, int size, char* out) {
    return g_real->xRandomness(g_real, size, out);
}
int xSleep(sqlite3_vfs*, int microseconds) {
    return g_real->xSleep(g_real, microseconds);
}
int xCurrentTime(sqlite3_vfs*, double* out) {
    return g_real->xCurrentTime(g_real, out);
}
int xGetLastError(sqlite3_vfs*, int size, char* out) {
    return g_real->xGetLastError(g_real, size, out);
}
int xCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
    return g_real->xCurrentTimeInt64(g_real, out);
}

}  // namespace

void install() {
    // A second call keeps the current plan and counters. It also keeps g_real from being looked up
    // again, when the default would be the wrapper itself and calls would recurse.
    if (g_installed)
        return;
    g_real = sqlite3_vfs_find(nullptr);
    g_methods = {};
    // Version 3 announces the shared memory methods (2) and xFetch/xUnfetch (3). The shared memory
    // calls are forwarded without a check, so the real layer has to provide them.
    g_methods.iVersion = 3;
    g_methods.xClose = xClose;
    g_methods.xRead = xRead;
    g_methods.xWrite = xWrite;
    g_methods.xTruncate = xTruncate;
    g_methods.xSync = xSync;
    g_methods.xFileSize = xFileSize;
    g_methods.xLock = xLock;
    g_methods.xUnlock = xUnlock;
    g_methods.xCheckReservedLock = xCheckReservedLock;
    g_methods.xFileControl = xFileControl;
    g_methods.xSectorSize = xSectorSize;
    g_methods.xDeviceCharacteristics = xDeviceCharacteristics;
    g_methods.xShmMap = xShmMap;
    g_methods.xShmLock = xShmLock;
    g_methods.xShmBarrier = xShmBarrier;
    g_methods.xShmUnmap = xShmUnmap;
    g_methods.xFetch = xFetch;
    g_methods.xUnfetch = xUnfetch;
    g_vfs = {};
    // Version 2 covers xCurrentTimeInt64. Version 3 would promise the system call methods, which
    // are not filled in.
    g_vfs.iVersion = 2;
    // Room for both objects in one allocation: with a File of 24 bytes and a real file of 120,
    // SQLite reserves 144.
    g_vfs.szOsFile = int(sizeof(File)) + g_real->szOsFile;
    g_vfs.mxPathname = g_real->mxPathname;
    g_vfs.zName = "dentarc-fault";
    g_vfs.xOpen = xOpen;
    g_vfs.xDelete = xDelete;
    g_vfs.xAccess = xAccess;
    g_vfs.xFullPathname = xFullPathname;
    g_vfs.xDlOpen = xDlOpen;
    g_vfs.xDlError = xDlError;
    g_vfs.xDlSym = xDlSym;
    g_vfs.xDlClose = xDlClose;
    g_vfs.xRandomness = xRandomness;
    g_vfs.xSleep = xSleep;
    g_vfs.xCurrentTime = xCurrentTime;
    g_vfs.xGetLastError = xGetLastError;
    g_vfs.xCurrentTimeInt64 = xCurrentTimeInt64;
    // The 1 makes this the default, so connections that name no VFS use it.
    sqlite3_vfs_register(&g_vfs, 1);
    g_installed = true;
    reset();
}

void uninstall() {
    if (!g_installed)
        return;
    sqlite3_vfs_unregister(&g_vfs);
    // Registering the real layer again makes it the default once more. g_real and the method table
    // are left in place, so files still open through the wrapper keep valid pointers.
    sqlite3_vfs_register(g_real, 1);
    g_installed = false;
}

void reset() {
    g_counts[0] = g_counts[1] = g_counts[2] = 0;
    g_failAt = 0;
    g_failCode = SQLITE_OK;
    g_only.clear();
    g_triggered = false;
    g_readOnly = false;
}

// Counting restarts here, so n is relative to this call. g_readOnly is left alone, which lets a
// planned failure be combined with setReadOnly(). An n of 0 plans no failure but still limits the
// counting to files matching `only`.
void failAt(Op op, int n, int code, const QString& only) {
    g_counts[0] = g_counts[1] = g_counts[2] = 0;
    g_failOp = op;
    g_failAt = n;
    g_failCode = code;
    g_only = only.toStdString();
    g_triggered = false;
}

// Includes the call that was made to fail, since fault() counts before it compares.
int count(Op op) {
    return g_counts[int(op)];
}

bool triggered() {
    return g_triggered;
}

// Read when a file is opened: databases already open keep their mode until they are opened again.
void setReadOnly(bool readOnly) {
    g_readOnly = readOnly;
}

}  // namespace FaultVfs
