/*
 * Keeps the account's settings as keys of an INI file. Getters open the file and take one value;
 * setters go through write, which removes the key for a null value and syncs before returning. No
 * QSettings object is kept between calls, so a path given to useFile counts from the next call on.
 * An absent key reads back as an empty or invalid value, which stands for "none" or "never". The
 * description of who works here comes from the system's account database instead.
 */
#include "localsettings.h"

#include <QSettings>
#include <QSysInfo>
#include <QUuid>
#include <memory>

#include <pwd.h>
#include <unistd.h>

namespace LocalSettings {

namespace {

QString& testFile() {
    static QString file;
    return file;
}

std::unique_ptr<QSettings> open() {
    if (!testFile().isEmpty())
        return std::make_unique<QSettings>(testFile(), QSettings::IniFormat);
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("Dentarc"), QStringLiteral("Dentarc"));
}

const QString kCopyAlsoIn = QStringLiteral("copie/copiaAncheIn");
const QString kLastCopyAlsoIn = QStringLiteral("copie/ultimaCopiaAncheIn");
const QString kLastWarning = QStringLiteral("copie/ultimoAvviso");
const QString kLastClockWarning = QStringLiteral("copie/ultimoAvvisoOrologio");
const QString kWindows = QStringLiteral("finestre");
const QString kArchive = QStringLiteral("archivio/percorso");
const QString kWorkstation = QStringLiteral("postazione/identificativo");

// A key of its own for each archive: its path or address, encoded so that
// slashes make no groups.
QString archiveKey(const QString& group, const QString& archive) {
    // The URL alphabet has "-" and "_" in place of "+" and "/", and the "=" padding is dropped:
    // "a.db" in the group "storia" becomes "storia/YS5kYg". The text is encoded as given, so two
    // spellings of one path are two keys.
    return group + QLatin1Char('/') +
           QString::fromLatin1(archive.toUtf8().toBase64(QByteArray::Base64UrlEncoding |
                                                         QByteArray::OmitTrailingEquals));
}

// Setters turn an empty value into a null QVariant themselves, because a QVariant holding an empty
// string is not null and would be stored. Removing a key also removes the keys grouped under it.
void write(const QString& key, const QVariant& value) {
    const auto settings = open();
    if (value.isNull())
        settings->remove(key);
    else
        settings->setValue(key, value);
    settings->sync();
}

}  // namespace

QDate lastClockWarning() {
    return open()->value(kLastClockWarning).toDate();
}

void setLastClockWarning(const QDate& day) {
    write(kLastClockWarning, day);
}

QString historyWitness(const QString& archive) {
    return open()->value(archiveKey(QStringLiteral("storia"), archive)).toString();
}

void setHistoryWitness(const QString& archive, const QString& head) {
    write(archiveKey(QStringLiteral("storia"), archive), head.isEmpty() ? QVariant() : head);
}

QDateTime lastRestore(const QString& archive) {
    return open()->value(archiveKey(QStringLiteral("ripristino"), archive)).toDateTime();
}

void setLastRestore(const QString& archive, const QDateTime& when) {
    write(archiveKey(QStringLiteral("ripristino"), archive), when);
}

QString workstationId() {
    // The identifier is written before it is returned, so that later calls find it and give the
    // same one.
    const QString kept = open()->value(kWorkstation).toString();
    if (!kept.isEmpty())
        return kept;
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces);
    write(kWorkstation, made);
    return made;
}

void useFile(const QString& path) {
    testFile() = path;
}

QString archivePath() {
    return open()->value(kArchive).toString();
}

void setArchivePath(const QString& path) {
    write(kArchive, path.isEmpty() ? QVariant() : QVariant(path));
}

QString copyAlsoIn() {
    return open()->value(kCopyAlsoIn).toString();
}

void setCopyAlsoIn(const QString& folder) {
    write(kCopyAlsoIn, folder.isEmpty() ? QVariant() : QVariant(folder));
}

QDateTime lastCopyAlsoIn() {
    // An absent key gives an empty string, and from it an invalid time. The ISO form carries whole
    // seconds, so the milliseconds of the time that was set do not come back.
    return QDateTime::fromString(open()->value(kLastCopyAlsoIn).toString(), Qt::ISODate);
}

void setLastCopyAlsoIn(const QDateTime& made) {
    write(kLastCopyAlsoIn, made.isValid() ? QVariant(made.toString(Qt::ISODate)) : QVariant());
}

QDate lastOldCopyWarning() {
    return QDate::fromString(open()->value(kLastWarning).toString(), Qt::ISODate);
}

void setLastOldCopyWarning(const QDate& day) {
    write(kLastWarning, day.isValid() ? QVariant(day.toString(Qt::ISODate)) : QVariant());
}

QByteArray windowPlace(const QString& window) {
    return open()->value(kWindows + QLatin1Char('/') + window).toByteArray();
}

void setWindowPlace(const QString& window, const QByteArray& place) {
    write(kWindows + QLatin1Char('/') + window, place.isEmpty() ? QVariant() : QVariant(place));
}

void forgetWindowPlaces() {
    // Window places are stored under this name as a group, so removing the name clears them
    // together.
    write(kWindows, QVariant());
}

QString workstationWho() {
    QString account = qEnvironmentVariable("USER");
    QString name;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no size; 16384 bytes are used then.
    QByteArray buffer(size > 0 ? int(size) : 16384, '\0');
    passwd pw{};
    passwd* found = nullptr;
    // A missing account is no error for getpwuid_r: it returns 0 and leaves `found` null, so both
    // are checked. The strings of `found` lie in `buffer` and are copied while it lives. Without
    // an entry the USER variable stands, and failing that the numeric user ID.
    if (getpwuid_r(getuid(), &pw, buffer.data(), size_t(buffer.size()), &found) == 0 && found) {
        account = QString::fromLocal8Bit(found->pw_name);
        if (found->pw_gecos)
            name = QString::fromLocal8Bit(found->pw_gecos).section(QLatin1Char(','), 0, 0);
    }
    if (account.isEmpty())
        account = QString::number(getuid());
    name = name.trimmed();
    // Account "studio" with the full-name field "Studio Uno,,," gives "studio (Studio Uno)"; a
    // name that is empty or equal to the account is not repeated.
    return name.isEmpty() || name == account ? account
                                             : QStringLiteral("%1 (%2)").arg(account, name);
}

QString workstationWhere() {
    // On a new installation this call also creates and stores the identifier.
    return QStringLiteral("%1 %2").arg(workstationId(), QSysInfo::machineHostName());
}

}  // namespace LocalSettings
