/*
 * Writes a picture kept by the history back into its patient's row through the same RowWriter that
 * takes other changes. factsOf() decides whether an entry has anything to put back, and putBack()
 * asks it first, then turns the writer's answer into true or a message.
 */
#include "pictureputback.h"

#include <QSqlQuery>
#include <memory>

#include "archivetexts.h"
#include "historyparts.h"
#include "pastpictures.h"
#include "rowwriter.h"
#include "schema.h"

namespace PicturePutBack {

QString factsOf(const QSqlDatabase& db, const History::Entry& entry) {
    if (entry.kind != History::Kind::Picture || History::absent(entry.before))
        return QString();
    const QString facts = entry.before.toString();
    // The facts are handed out only if their bytes can be found, so a non-empty answer means there
    // is a picture to restore.
    return PastPictures::bytesOf(db, facts) ? facts : QString();
}

bool putBack(const QSqlDatabase& db, StoreSession* session, const History::Entry& entry,
             QString* problem) {
    const ColumnDef* def = Schema::find(entry.field);
    const QString facts = factsOf(db, entry);
    const std::optional<QByteArray> bytes =
        facts.isEmpty() ? std::nullopt : PastPictures::bytesOf(db, facts);
    // Checked before the writer is made: an unknown column, one that is no picture or missing
    // bytes change nothing in the archive.
    if (!def || def->kind != ColumnKind::Picture || !bytes) {
        *problem = QStringLiteral("L'immagine di prima non è conservata nella storia.");
        return false;
    }
    RowChange change;
    change.id = entry.patient;
    change.pictures.append({def, *bytes});
    change.origin = History::kPutBack;
    const std::unique_ptr<RowWriter> writer = RowWriter::forConnection(db, session);
    if (writer->versioned()) {
        // Over the row as it is now: another chair's save in between is said.
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT versione FROM pazienti WHERE id = ?"));
        q.addBindValue(entry.patient);
        // If no row is read, change.version keeps its initial value and the outcome is left to
        // write().
        if (q.exec() && q.next())
            change.version = q.value(0).toLongLong();
    }
    const RowWritten written = writer->write(change);
    switch (written.kind) {
        case RowWritten::Kind::Written:
            return true;
        case RowWritten::Kind::Gone:
            *problem =
                QStringLiteral("Il paziente n. %1 non è più nell'archivio.").arg(entry.patient);
            return false;
        case RowWritten::Kind::ChangedElsewhere:
            *problem =
                QStringLiteral("un'altra postazione ha appena salvato questo paziente; riprovare.");
            return false;
        case RowWritten::Kind::Failed:
            // Only this case goes on to the general description of the failure below.
            break;
    }
    *problem = ArchiveTexts::describe(written.failure);
    return false;
}

}  // namespace PicturePutBack
