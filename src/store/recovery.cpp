/*
 * Parks typed but unstored field values in a recovery table and later writes them back to the
 * patient table. keep() replaces this station's rows in one transaction; kept() turns them back
 * into Entry objects, which describe() shows as text and restore() applies to the patients. The
 * prefix from station() ties these steps together: it goes before the source on writing, comes off
 * on reading and selects the rows to delete. restore() empties the record inside its own
 * transaction, so a rollback keeps it for another attempt.
 */
#include "recovery.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>

#include "dialect.h"
#include "schema.h"
#include "values.h"

namespace Recovery {

// The closing bar ends the prefix at the user name: "pc1/ann|" does not begin "pc1/anna|...", so
// neither station picks up the other's rows. An empty result, as on SQLite, means that the whole
// table is the caller's.
QString station(const QSqlDatabase& db) {
    if (Dialect::engineOf(db) == Dialect::Engine::SQLite)
        return QString();
    return QSysInfo::machineHostName() + QLatin1Char('/') + qEnvironmentVariable("USER") +
           QLatin1Char('|');
}

namespace {

// Line breaks and runs of blanks become single spaces, so a value stays on one line. A text of 40
// characters is left whole; 41 become 39 plus the ellipsis.
QString shortened(QString text) {
    text = text.simplified();
    if (text.startsWith(QLatin1String("<!DOCTYPE"), Qt::CaseInsensitive) ||
        text.startsWith(QLatin1String("<html"), Qt::CaseInsensitive))
        text = QStringLiteral("(testo formattato)");
    return text.size() > 40 ? text.left(39) + QChar(0x2026) : text;
}

// Empties this workstation's record.
bool forget(QSqlDatabase db, QSqlQuery& q) {
    const QString own = station(db);
    if (own.isEmpty())
        return q.exec(QStringLiteral("DELETE FROM %1").arg(Schema::kRecoveryTable));
    // Compared by length rather than with LIKE, where a % or _ in a host or user name would act as
    // a wildcard. For "pc1/anna|" the first 9 characters must match.
    if (!q.prepare(QStringLiteral("DELETE FROM %1 WHERE substr(Finestra, 1, %2) = ?")
                       .arg(Schema::kRecoveryTable)
                       .arg(own.size())))
        return false;
    q.addBindValue(own);
    return q.exec();
}

}  // namespace

bool keep(QSqlDatabase db, const QList<Entry>& entries, QString* error) {
    QSqlQuery q(db);
    bool ok = db.transaction();
    // Deleting and inserting share the transaction, so a failed insert brings the previous record
    // back. forget() prepares its own statement on q, which is why the INSERT is prepared after
    // it.
    ok = ok && forget(db, q);
    if (ok)
        ok = q.prepare(QStringLiteral("INSERT INTO %1 (Finestra, Paziente, Nome, Valori, Quando) "
                                      "VALUES (?, ?, ?, ?, ?)")
                           .arg(Schema::kRecoveryTable));
    for (const Entry& e : entries) {
        if (!ok)
            break;
        QJsonObject data;
        data.insert(QStringLiteral("valori"), QJsonObject::fromVariantMap(e.values));
        data.insert(QStringLiteral("didascalie"), QJsonObject::fromVariantMap(e.captions));
        q.addBindValue(station(db) + e.source);
        // A new patient is stored as NULL, which toLongLong() in kept() turns back into 0.
        q.addBindValue(e.patient > 0 ? QVariant(e.patient)
                                     : QVariant(QMetaType::fromType<qint64>()));
        q.addBindValue(e.name);
        q.addBindValue(QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact)));
        q.addBindValue(e.when.toString(Qt::ISODate));
        ok = q.exec();
    }
    if (ok && db.commit())
        return true;
    // Read before the rollback, which may replace the connection's last error. q has no error of
    // its own when the transaction could not start or the commit failed.
    if (error)
        *error = q.lastError().isValid() ? q.lastError().text() : db.lastError().text();
    db.rollback();
    return false;
}

QList<Entry> kept(QSqlDatabase db) {
    QList<Entry> out;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT Finestra, Paziente, Nome, Valori, Quando FROM %1 "
                               "ORDER BY Quando, Finestra")
                    .arg(Schema::kRecoveryTable)))
        return out;
    const QString own = station(db);
    while (q.next()) {
        Entry e;
        e.source = q.value(0).toString();
        if (!e.source.startsWith(own))
            continue;  // another workstation's
        e.source = e.source.mid(own.size());
        e.patient = q.value(1).toLongLong();
        e.name = q.value(2).toString();
        const QJsonObject data = QJsonDocument::fromJson(q.value(3).toString().toUtf8()).object();
        e.values = data.value(QStringLiteral("valori")).toObject().toVariantMap();
        e.captions = data.value(QStringLiteral("didascalie")).toObject().toVariantMap();
        e.when = QDateTime::fromString(q.value(4).toString(), Qt::ISODate);
        // Unreadable JSON gives an empty object, so such a row is dropped here like one without
        // values.
        if (!e.values.isEmpty())
            out << e;
    }
    return out;
}

QString describe(const QList<Entry>& entries) {
    QStringList lines;
    for (const Entry& e : entries) {
        QStringList fields;
        for (auto it = e.values.constBegin(); it != e.values.constEnd(); ++it) {
            const QString caption = e.captions.value(it.key()).toString();
            // Both texts go into one arg() call, so a "%2" typed by the user is not taken for a
            // placeholder.
            fields << QStringLiteral("%1 «%2»").arg(caption.isEmpty() ? it.key() : caption,
                                                    shortened(it.value().toString()));
        }
        const QString who =
            e.name.trimmed().isEmpty() ? QStringLiteral("paziente senza nome") : e.name.trimmed();
        lines << QStringLiteral("• %1 (%2): %3")
                     .arg(who,
                          e.patient > 0 ? QStringLiteral("ID %1").arg(e.patient)
                                        : QStringLiteral("nuovo paziente"),
                          fields.join(QStringLiteral(", ")));
    }
    return lines.join(QLatin1Char('\n'));
}

bool restore(QSqlDatabase db, const QList<Entry>& entries, QStringList* problems) {
    if (!db.transaction()) {
        *problems << db.lastError().text();
        return false;
    }
    QSqlQuery q(db);
    for (const Entry& e : entries) {
        QStringList columns;
        QVariantList values;
        for (auto it = e.values.constBegin(); it != e.values.constEnd(); ++it) {
            const ColumnDef* def = Schema::find(it.key());
            if (!def || def->kind == ColumnKind::Counter || def->kind == ColumnKind::Picture)
                continue;
            Values::Refusal refusal;
            const QString caption = e.captions.value(it.key()).toString();
            const QVariant stored = Values::toStored(*def, it.value(), &refusal, caption);
            if (refusal.number != 0) {
                *problems << refusal.text;
                continue;
            }
            columns << Schema::quoted(def->name);
            values << stored;
        }
        if (columns.isEmpty())
            continue;
        bool exists = false;
        // The ID is looked up again because the patient may have been deleted since the entry was
        // kept. ID 0 goes straight to the insert.
        if (e.patient > 0) {
            q.prepare(QStringLiteral("SELECT count(*) FROM %1 WHERE ID = ?").arg(Schema::kTable));
            q.addBindValue(e.patient);
            exists = q.exec() && q.next() && q.value(0).toInt() > 0;
        }
        bool ok;
        if (exists) {
            QStringList sets;
            for (const QString& c : std::as_const(columns))
                sets << c + QStringLiteral(" = ?");
            // Columns that the entry does not hold keep their stored values. Marks are filled in
            // the order of the text, so two columns for ID 12 bind value, value, 12.
            ok = q.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE ID = ?")
                               .arg(Schema::kTable, sets.join(QStringLiteral(", "))));
            for (const QVariant& v : std::as_const(values))
                q.addBindValue(v);
            q.addBindValue(e.patient);
        } else {
            // An update needs no name in the entry, an insert does: for a deleted patient with
            // just one other field kept, a message is added and the loop goes on.
            const bool named = !e.values.value(QStringLiteral("cognome")).toString().isEmpty() ||
                               !e.values.value(QStringLiteral("Nome")).toString().isEmpty();
            if (!named) {
                *problems << QStringLiteral(
                                 "I dati di %1 non hanno né cognome né nome: non "
                                 "possono formare un nuovo paziente.")
                                 .arg(e.name.trimmed().isEmpty() ? QStringLiteral("un paziente")
                                                                 : e.name.trimmed());
                continue;
            }
            ok = q.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                               .arg(Schema::kTable, columns.join(QStringLiteral(", ")),
                                    QStringList(columns.size(), QStringLiteral("?"))
                                        .join(QStringLiteral(", "))));
            for (const QVariant& v : std::as_const(values))
                q.addBindValue(v);
        }
        // Unlike a refused value, which costs its own column, a database error undoes the patients
        // already written too.
        if (!ok || !q.exec()) {
            *problems << q.lastError().text();
            db.rollback();
            return false;
        }
    }
    // q may still hold the count query of an entry skipped for want of a name; it is released
    // before forget() reuses q.
    q.finish();
    if (!forget(db, q) || !db.commit()) {
        *problems << db.lastError().text();
        db.rollback();
        return false;
    }
    return true;
}

}  // namespace Recovery
