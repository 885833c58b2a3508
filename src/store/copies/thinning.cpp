#include "thinning.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>

namespace Backup {

namespace {

constexpr int kAllDays = 2;             // every copy of these last days with copies
constexpr int kDaysKept = 30;           // the newest of each of these last days with copies
constexpr int kMonthsKept = 12;         // the newest of each of these last months with copies
constexpr int kBeforeRestoreDays = 30;  // a copy made before a restore, at least

// A copy or a save dated later than the clock by more than this proves the
// clock wrong (two computers' clocks a few minutes apart prove nothing).
constexpr qint64 kToleranceSecs = 10 * 60;

bool isFuture(const QDateTime& made, const QDateTime& now) {
    return now.secsTo(made) > kToleranceSecs;
}

QDate monthOf(const QDate& day) {
    return QDate(day.year(), day.month(), 1);
}

// The place of each day (or month) among those that have copies, newest
// first: 0 for the newest.
class Ranks {
public:
    int of(const QDate& key) {
        const auto found = m_rank.constFind(key);
        if (found != m_rank.constEnd())
            return *found;
        const int rank = int(m_rank.size());
        m_rank.insert(key, rank);
        return rank;
    }

private:
    QHash<QDate, int> m_rank;
};

}  // namespace

QList<bool> keptByRules(const QList<Copy>& copies, const QDateTime& now) {
    QList<bool> kept(copies.size(), false);
    Ranks days;
    Ranks months;
    int past = 0;
    QDate previous;                            // the day of the copy before, newer
    for (int i = 0; i < copies.size(); ++i) {  // newest first: a day's newest comes first
        const Copy& c = copies[i];
        if (isFuture(c.made, now)) {
            kept[i] = true;
            continue;
        }
        const QDate date = c.made.date();
        const bool newestOfDay = previous != date;
        const bool newestOfMonth = !previous.isValid() || monthOf(previous) != monthOf(date);
        previous = date;
        const int day = days.of(date);
        const int month = months.of(monthOf(date));
        kept[i] = past++ < kNewestKept || day < kAllDays || (newestOfDay && day < kDaysKept) ||
                  (newestOfMonth && month < kMonthsKept) ||
                  (c.beforeRestore &&
                   (day < kBeforeRestoreDays || c.made >= now.addDays(-kBeforeRestoreDays)));
    }
    // However many copies of an altered history follow it, the newest copy
    // made before the alteration was found stays.
    for (int i = 0; i < copies.size(); ++i)
        if (!copies[i].altered && !copies[i].beforeRestore) {
            kept[i] = true;
            break;
        }
    return kept;
}

Thinning prune(const QString& folder, const QDateTime& now, const QDateTime& lastSave) {
    Thinning thinning;
    const QList<Copy> copies = list(folder);
    const QList<bool> kept = keptByRules(copies, now);
    for (int i = 0; i < copies.size(); ++i) {
        if (isFuture(copies[i].made, now))
            thinning.future << copies[i].path;
        else if (!kept[i] && QFile::remove(copies[i].path)) {
            thinning.removed << copies[i].path;
            // What a server's copy witnessed goes with it.
            QFile::remove(copies[i].path + QStringLiteral(".storia"));
        }
    }
    if (lastSave.isValid() && isFuture(lastSave, now))
        thinning.saveAhead = lastSave;
    return thinning;
}

QDateTime lastSaveOf(const QString& path) {
    QDateTime last;
    for (const QString& file : {path, path + QStringLiteral("-wal")}) {
        const QFileInfo info(file);
        if (info.isFile() && (!last.isValid() || info.lastModified() > last))
            last = info.lastModified();
    }
    return last;
}

namespace {

// The first few names of a list, and how many more.
QString named(const QStringList& paths) {
    constexpr int kShown = 5;
    QStringList names;
    for (const QString& p : paths.mid(0, kShown))
        names << QStringLiteral("\"%1\"").arg(QFileInfo(p).fileName());
    QString text = names.join(QStringLiteral(", "));
    if (paths.size() > kShown)
        text += QStringLiteral(" e altre %1").arg(paths.size() - kShown);
    return text;
}

}  // namespace

QString clockWarning(const Thinning& thinning) {
    if (thinning.future.size() == 1)
        return QStringLiteral(
                   "C'è una copia di sicurezza datata dopo l'ora attuale del computer (%1): "
                   "l'orologio del computer sembra indietro, o lo era quando è stata fatta. "
                   "Controllare data e ora del computer. La copia è conservata; le altre sono "
                   "state sfoltite come sempre.")
            .arg(named(thinning.future));
    if (!thinning.future.isEmpty())
        return QStringLiteral(
                   "Ci sono %1 copie di sicurezza datate dopo l'ora attuale del computer (%2): "
                   "l'orologio del computer sembra indietro, o lo era quando sono state fatte. "
                   "Controllare data e ora del computer. Queste copie sono conservate; le altre "
                   "sono state sfoltite come sempre.")
            .arg(QString::number(thinning.future.size()), named(thinning.future));
    if (thinning.saveAhead.isValid())
        return QStringLiteral(
                   "L'ultimo salvataggio dell'archivio dei pazienti risulta del %1, dopo l'ora "
                   "attuale del computer: l'orologio del computer sembra indietro. Controllare "
                   "data e ora del computer.")
            .arg(QLocale().toString(thinning.saveAhead, QStringLiteral("dd/MM/yyyy HH:mm")));
    return QString();
}

}  // namespace Backup
