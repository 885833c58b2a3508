#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

class QIODevice;
class QSocketNotifier;
struct pg_conn;

// The line between a chair and the server of a shared archive: it hears
// the other chairs' saves as they happen, and it finds the server again
// after the server restarted or the network dropped. A connection whose
// server stopped answering is lost: it is opened again before it is used
// next, and while the server does not answer it is knocked on without
// waiting. The hearing has a connection of its own, watched by the event
// loop without a word to the server, so that a server that falls silent
// holds no window.
class ServerLink : public QObject {
    Q_OBJECT
public:
    // The channel on which the chairs tell one another the patient each
    // one saved (LISTEN/NOTIFY); the message is the patient's ID and the
    // saving connection's server process, so that a chair knows its own
    // saves; a third word says a row added ("N") or deleted ("D").
    inline static const QString kChangesChannel = QStringLiteral("dentarc_pazienti");

    // Starts hearing on the open connection `connectionName`.
    explicit ServerLink(const QString& connectionName, QObject* parent = nullptr);
    ~ServerLink() override;

    // Whether the connection's server stopped answering.
    static bool isLost(const QSqlDatabase& db);
    // Whether the connection still reaches its server; one found lost is
    // marked so. Asks the server, and so waits on it.
    static bool answers(const QSqlDatabase& db);
    // Opens a lost connection again, set up as before and hearing the
    // other chairs; true when it is open (also when it was never lost).
    static bool reconnectIfLost(const QSqlDatabase& db);
    // Counts the openings of the connection: statements prepared on an
    // earlier one are gone from the server.
    static int openings(const QSqlDatabase& db);

signals:
    // Another chair saved the patient `id`, added it, or deleted it.
    void savedElsewhere(qint64 id);
    void addedElsewhere(qint64 id);
    void deletedElsewhere(qint64 id);
    // The connection was opened again after it was lost: what the other
    // chairs saved meanwhile was not heard, and rows shown may be old.
    void reconnected();

private:
    // Notes the server process of the connection, which its saves name.
    static bool noteBackend(const QSqlDatabase& db);
    // Opens the hearing connection beside `db`'s; false when the server
    // cannot be reached.
    bool openHearing(const QSqlDatabase& db);
    void closeHearing();
    // Takes what reached the hearing connection; a connection the server or
    // the network closed marks the archive's connection lost.
    void takeNotices();
    // The patient of a message of another connection; nothing for one's own.
    static std::optional<qint64> changedByOther(const QSqlDatabase& db, const QVariant& message);
    // Tells the windows of a message of another connection.
    void tell(const QSqlDatabase& db, const QString& message);
    void hear();
    void knock(const QSqlDatabase& db);

    QString m_connectionName;
    QTimer m_hearing;
    std::unique_ptr<QIODevice> m_knock;
    QElapsedTimer m_lastKnock;
    int m_openingsSeen = 0;
    pg_conn* m_hearingConnection = nullptr;
    std::unique_ptr<QSocketNotifier> m_hearingNotifier;
};
