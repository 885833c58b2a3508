#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "backup.h"

// The thinning of a folder of copies, by the practice's calendar: the days
// and months counted are those that have copies, so that weekends, holidays
// and a closed August change nothing, and the clock only tells which
// copies are dated in the future.
namespace Backup {

// How many copies are kept whatever their dates: no clock and no gap can
// leave fewer.
constexpr int kNewestKept = 10;

// What a thinning did, and what it found of the clock.
struct Thinning {
    QStringList removed;
    // Copies dated after the clock: kept, and named to the user (the clock
    // is behind now, or was ahead when they were made).
    QStringList future;
    // The archive's own last save, when it is later than the clock.
    QDateTime saveAhead;
};

// Which of the copies (newest first, as `list` gives them) the rules keep
// at `now`:
// - the newest `kNewestKept`, whatever their dates;
// - every copy of the last 2 days that have copies;
// - the newest of each of the last 30 days that have copies;
// - the newest of each of the last 12 months that have copies;
// - a copy made before a restore, for 30 days that have copies (or 30 days
//   of the clock, whichever is longer);
// - every copy dated after `now`;
// - the newest copy not marked as made of an altered history (nor before a
//   restore), however old.
QList<bool> keptByRules(const QList<Copy>& copies, const QDateTime& now);

// Thins the copies of a folder by the rules, removing the others. The
// archive's last save (its file's time, when known) is compared with the
// clock: a save later than now proves the clock behind.
Thinning prune(const QString& folder, const QDateTime& now = Backup::now(),
               const QDateTime& lastSave = {});

// When the archive file at `path` was last written, by the file system's
// clock (its write-ahead log counts as the file); invalid when unknown.
QDateTime lastSaveOf(const QString& path);

// What the user hears of a clock proved wrong, in Italian; empty when
// nothing proves it.
QString clockWarning(const Thinning& thinning);

}  // namespace Backup
