#include "pictureputback.h"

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
    return PastPictures::bytesOf(db, facts) ? facts : QString();
}

bool putBack(const QSqlDatabase& db, StoreSession* session, const History::Entry& entry,
             QString* problem) {
    const ColumnDef* def = Schema::find(entry.field);
    const QString facts = factsOf(db, entry);
    const std::optional<QByteArray> bytes =
        facts.isEmpty() ? std::nullopt : PastPictures::bytesOf(db, facts);
    if (!def || def->kind != ColumnKind::Picture || !bytes) {
        *problem = QStringLiteral("L'immagine di prima non è conservata nella storia.");
        return false;
    }
    RowChange change;
    change.id = entry.patient;
    change.pictures.append({def, *bytes});
    change.origin = History::kPutBack;
    const RowWritten written = RowWriter::forConnection(db, session)->write(change);
    switch (written.kind) {
        case RowWritten::Kind::Written:
            return true;
        case RowWritten::Kind::Gone:
            *problem = QStringLiteral("Il paziente n. %1 non è più nell'archivio.").arg(entry.patient);
            return false;
        case RowWritten::Kind::ChangedElsewhere:
        case RowWritten::Kind::Failed:
            break;
    }
    *problem = ArchiveTexts::describe(written.failure);
    return false;
}

}  // namespace PicturePutBack
