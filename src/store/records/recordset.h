#pragma once

#include <QHash>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QUuid>
#include <QVariant>
#include <QVariantMap>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>
#include "fieldbinding.h"
#include "history.h"
#include "rows.h"
#include "savesteps.h"
#include "schema.h"
#include "values.h"

class Database;
class RowWriter;
class StoreSession;
struct RowChange;

// The record set of a window (its Data1): a table cursor over Pazienti in the
// order of ID, seekable on PrimaryKey, or a dynaset over a table, a view or a
// query that yields ID. Over the table it keeps the ordered keys and reads
// the current row on demand, and only the columns that are bound to it (plus
// ID). Over a view or a query it reads the whole result at Refresh, in the
// order the source yields it; a query's values are given as parameters.
// Values are turned between their stored and shown forms by Values, and
// rows are written by the archive's RowWriter.
class RecordSet : public QObject {
    Q_OBJECT
public:
    enum class Cursor { Table, Dynaset };

    // The actions carried by Validate.
    enum Action {
        ActionMoveFirst = 1,
        ActionMovePrevious = 2,
        ActionMoveNext = 3,
        ActionMoveLast = 4,
        ActionAddNew = 5,
        ActionUpdate = 6,
        ActionDelete = 7,
        ActionFind = 8,
        ActionBookmark = 9,
        ActionClose = 10,
    };

    // The responses an Error handler may set. To a row deleted elsewhere
    // (kErrRowGone) it may also answer with the user's choice: the window's
    // values saved as a new row, or dropped.
    // To a row another chair changed since it was read (kErrChangedElsewhere):
    // the window's values saved over the other chair's, dropped for them, or
    // chosen field by field (ErrMerge, after chooseInConflicts()).
    enum Response {
        ErrContinue = 0,
        ErrDisplay = 1,
        ErrSaveAsNew = 2,
        ErrDiscard = 3,
        ErrOverwrite = 4,
        ErrMerge = 5
    };

    // A field of a refused save that both this window and another chair
    // changed, as the user reads it.
    using Conflict = FieldConflict;

    // Error numbers reported to callers.
    static constexpr int kErrCancelled = 3426;  // a pending row was not saved during a move
    static constexpr int kErrConversion = Values::kErrConversion;
    static constexpr int kErrTooLong = Values::kErrTooLong;
    static constexpr int kErrNoCurrentRow = 3021;
    static constexpr int kErrNoKey = 3251;
    static constexpr int kErrRowGone = 3167;           // the row was deleted elsewhere
    static constexpr int kErrChangedElsewhere = 3197;  // another chair saved the row since
    // Not an error: another chair saved the patient whose values are being
    // typed here (the save will ask which to keep).
    static constexpr int kNoticeChangedElsewhere = 3198;
    // Another chair deleted the row shown (a notice: nothing is refused).
    static constexpr int kNoticeDeletedElsewhere = 3199;
    // A save found values changed by other hands and recorded them in the
    // history before its own (a notice: the save is made).
    static constexpr int kNoticeChangedOutside = 3201;
    static constexpr int kErrSettingsRow = 3200;  // the settings row cannot be deleted
    static constexpr int kErrServerLost = 3146;   // the server does not answer

    // A record set over the archive's connection, sharing the archive's
    // session with the other record sets of the program.
    RecordSet(Database& archive, Cursor cursor, const QString& recordSource,
              QObject* parent = nullptr);
    ~RecordSet() override;

    // Binds a control to a column of the record source. A name that is no
    // column of the source is a mistake of the window's design: it throws
    // std::invalid_argument rather than show and save nothing.
    void bind(FieldBinding* binding);
    void unbind(FieldBinding* binding);

    QString RecordSource() const { return m_source; }
    // A table, a view or a query text, whose "?" are given by the parameters;
    // takes effect at the next Refresh.
    void setRecordSource(const QString& source, const QVariantList& parameters = {});

    // The rows read by the last Refresh of a set over a view or a query (none
    // for a set over the table).
    const Rows* rows() const { return m_readsWhole ? &m_result : nullptr; }

    // Re-opens the record source and places the set on its first row. Pending
    // edits of the current row are written first; false when they could not be.
    bool Refresh();
    bool isOpen() const { return m_open; }

    // Moves save the pending edits of the current row first; when that fails
    // the move does not happen, false is returned and lastError() is 3426.
    bool MoveFirst();
    bool MoveNext();
    bool MovePrevious();
    bool MoveLast();
    bool Eof() const;
    bool Bof() const;
    int RecordCount() const { return m_keys.size(); }
    double PercentPosition() const;

    QString Index() const { return m_index; }
    void setIndex(const QString& index) { m_index = index; }
    // Seek "=" on the index: value is a number or a text (blanks around it
    // allowed). A value that matches no row sets NoMatch() and leaves the
    // current row where it was.
    bool Seek(const QString& comparison, const QVariant& value);
    bool NoMatch() const { return m_noMatch; }
    // After a Seek without a match: the row was there when the set was
    // read, and another window or program has deleted it since.
    bool SoughtRowGone() const { return m_soughtGone; }
    // Whether a window of this program deleted the row `id`.
    bool wasDeletedHere(qint64 id) const;
    bool wasDeletedByChair(qint64 id) const;

    // A column of the current row, in stored form (dates as ISO text);
    // names are compared without regard to case.
    QVariant Fields(const QString& column);
    // The same in the form a bound control shows it.
    QVariant displayValue(const QString& column);

    bool AddNew();
    bool Delete();
    // Writes the pending edits without moving, then shows the stored row.
    bool UpdateRecord();
    // The same for the hand-over of a patient to other windows: a row that
    // could not be written is reported as a move reports it (3426).
    bool Commit();
    // Saves for the unloading of the window.
    bool Close();

    bool isNewRow() const { return m_place == RowPlace::New; }
    // The values typed into the bound controls and not yet saved: column ->
    // value as shown, pictures left out; `captions` gets what the user knows
    // each field by.
    QVariantMap pendingEdits(QVariantMap* captions = nullptr) const;
    // The same with what keeping them for after a crash needs: the columns in
    // the window's order, and for each the value stored when the row was read
    // (in the shown form), and the row's version then.
    struct Pending {
        QVariantMap values;
        QVariantMap captions;
        QStringList order;
        QVariantMap base;
        qint64 version = 0;
    };
    Pending pendingRow() const;
    // The bound controls tell the set of each edit; the session's pending
    // observer hears of it.
    void notePendingChange();
    // True while the set stands on a stored row (not on a new row, not at
    // BOF or EOF, not on a row just deleted).
    bool hasCurrentRow() const;
    // True when the current row is the settings row: the row with the lowest
    // ID, which carries the practice's settings and is never deleted.
    bool isSettingsRow() const;
    // While kErrChangedElsewhere is raised: the fields to choose between.
    // Fields only this window changed are kept without asking, those only
    // the other chair changed stay as it saved them.
    const QList<Conflict>& conflicts() const { return m_conflicts; }
    // The user's choice for each of conflicts(), true for the value typed
    // here; the Error handler then answers ErrMerge.
    void chooseInConflicts(const QList<bool>& keepHere) { m_keepHere = keepHere; }
    QVariant LastModified() const { return m_lastModified; }
    QVariant Bookmark() const;
    bool setBookmark(const QVariant& bookmark);

    int lastError() const { return m_lastError; }
    QString lastErrorDescription() const { return m_lastErrorText; }

signals:
    // A new row was written: `id` is its ID; `replaces` is the ID of the
    // row, deleted elsewhere, whose values it took (0 for a new patient).
    void RowAdded(qint64 id, qint64 replaces);
    void Error(int dataErr, const QString& description, int* response);
    void Reposition();
    void Validate(int action, bool* save);
    // Another chair added, saved or deleted a patient: rows shown may be old.
    void changedElsewhere();

private:
    // Where the set stands: on a stored row (or before or after them), on a
    // new row not yet stored, or on the place of a row just deleted.
    enum class RowPlace { Stored, New, Deleted };
    void startNewRow();
    void leaveNewRow();

    // How a save ended; Again: the same save is to be made once more.
    enum class SaveEnd { Saved, Kept, Failed, Again };
    // What one save is doing beside what it writes.
    struct SaveAttempt {
        qint64 replacing = 0;    // the row deleted elsewhere whose values a new row takes
        bool retried = false;    // made again on a connection opened again
        bool showAfter = false;  // the row is shown as stored after it
    };
    // The steps of a save (recordset_save.cpp).
    bool commitPending(int action);
    SaveEnd save(int action);
    SaveEnd answerTypedOnNoRow();
    SaveEnd dropRefusedEdits();
    SaveEnd saveOnce(SaveAttempt& attempt);
    void stamp(RowChange* change);
    SaveEnd answerChangedElsewhere(const RowChange& change, const RowWritten& written,
                                   SaveAttempt& attempt);
    int askAboutConflicts(const QList<FieldConflict>& shown, const RowChange& change);
    SaveEnd saveOverVersion(qint64 version, SaveAttempt& attempt);
    SaveEnd answerGone(const RowChange& change, SaveAttempt& attempt);
    SaveEnd answerFailure(const RowWritten& written, SaveAttempt& attempt);
    SaveEnd rowWritten(const RowWritten& written, const SaveAttempt& attempt);
    bool removeCurrent();
    bool anyTyped() const;
    void clearEdits();
    void dropEdits(const QString& column);
    // A server's rows carry a version (see RowWriter).
    bool versioned() const;
    // Another chair saved a patient: shown anew when it is this set's
    // current row and nothing is typed; else the user is told.
    void readAgainAfterReconnecting();
    void otherChairDeleted(qint64 id);
    void otherChairSaved(qint64 id);
    bool commitForMove(int action);
    void placeAt(int position);
    void loadCurrent(bool retried = false);
    void invalidateRow();
    void ensureRow();
    void showCurrent();
    int raiseError(int number, const QString& description);
    // Reports a failure of the storage; one that lost the server says so.
    // `saving` tells that typed values were not written.
    int raiseFailure(const QSqlError& error, bool saving = false);
    bool reconnected(bool saving);
    bool retryOnNewConnection();
    QString sourceExpression() const;
    bool prepareRowQuery();
    int indexOfKey(qint64 id) const;
    int adoptRowAddedElsewhere(qint64 id);
    bool rowExists(qint64 id);
    bool sourceHasColumn(const QString& column);
    std::optional<qint64> settingsRowKey(QSqlError* error) const;

    QSqlDatabase m_db;
    StoreSession* m_session;
    std::unique_ptr<RowWriter> m_writer;
    Cursor m_cursor;
    QString m_source;
    QString m_index;
    QVector<FieldBinding*> m_bindings;
    QStringList m_columns;  // canonical names read for the current row, ID first
    QVector<qint64> m_keys;
    bool m_keysSorted = true;
    int m_pos = -1;
    bool m_open = false;
    QUuid m_newRowKey;  // the key of the new row being saved
    RowPlace m_place = RowPlace::Stored;
    bool m_noMatch = false;
    bool m_soughtGone = false;
    QHash<QString, QVariant> m_row;  // lower-case column name -> stored value
    bool m_rowLoaded = false;
    QSqlQuery m_rowQuery;
    bool m_rowQueryReady = false;
    int m_rowQueryOpening = 0;  // the connection's opening it was prepared on
    bool readsWholeSource() const;
    bool readWhole();
    bool readKeys();
    void reloadResultRow(int position);

    QStringList m_sourceColumns;  // of a dynaset over a view or a query
    QVariantList m_params;
    bool m_readsWhole = false;
    Rows m_result;
    QString m_resultSql;  // what m_result was read with
    QVariantList m_resultParams;
    QPair<qint64, qint64> m_resultMark{-1, -1};
    QHash<QString, int> m_resultColumns;  // lower-case name -> column of m_result
    qint64 m_noticeGivenFor = 0;          // the patient another chair's save was told of
    QList<Conflict> m_conflicts;          // of the refusal being answered
    QList<bool> m_keepHere;               // the answer, field by field
    QList<History::Entry> m_settled;  // the conflicts answered, for the history of the next save
    qint64 m_settledFor = 0;          // of the row they were answered on
    QVariant m_lastModified;
    int m_lastError = 0;
    QString m_lastErrorText;
};
