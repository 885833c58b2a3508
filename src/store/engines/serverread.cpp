// Results read straight through the connection's libpq handle.

#include <libpq-fe.h>
#include <QDate>
#include <QSqlDriver>
#include <QSqlQuery>
#include <vector>

#include "dialect_postgres.h"
#include "rows.h"
#include "serverlink.h"

namespace Dialect::Postgres {

namespace {

// The statement with its "?" placeholders numbered as libpq wants them
// ($1, $2...); a "?" inside quotes is left alone.
QByteArray numberedPlaceholders(const QString& sql) {
    QString out;
    out.reserve(sql.size() + 16);
    QChar quote;
    int n = 0;
    for (const QChar c : sql) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char('?')) {
            out += QLatin1Char('$') + QString::number(++n);
            continue;
        }
        out += c;
    }
    return out.toUtf8();
}

// A bound value as text, as the server reads it; false for a kind that is
// not sent this way.
bool parameterText(const QVariant& v, QByteArray* text, bool* null) {
    *null = v.isNull();
    if (*null)
        return true;
    switch (v.typeId()) {
        case QMetaType::QString:
            *text = v.toString().toUtf8();
            return true;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            *text = v.toString().toLatin1();
            return true;
        case QMetaType::QDate:
            *text = v.toDate().toString(Qt::ISODate).toLatin1();
            return true;
        default:
            return false;
    }
}

// A date as the server writes it (ISO, "2026-12-13"); anything else (a year
// of five digits, BC, "infinity") as the driver reads it.
QDate dateOf(const char* v, int length) {
    const auto digit = [v](int i) { return v[i] >= '0' && v[i] <= '9'; };
    if (length == 10 && v[4] == '-' && v[7] == '-' && digit(0) && digit(1) && digit(2) &&
        digit(3) && digit(5) && digit(6) && digit(8) && digit(9))
        return QDate((v[0] - '0') * 1000 + (v[1] - '0') * 100 + (v[2] - '0') * 10 + (v[3] - '0'),
                     (v[5] - '0') * 10 + (v[6] - '0'), (v[8] - '0') * 10 + (v[9] - '0'));
    return QDate::fromString(QString::fromLatin1(v, length), Qt::ISODate);
}

// The server's type numbers (pg_type) of the columns read this way.
enum : Oid {
    kInt8 = 20,
    kInt2 = 21,
    kInt4 = 23,
    kText = 25,
    kBpchar = 1042,
    kVarchar = 1043,
    kDate = 1082,
    kUuid = 2950
};

}  // namespace

std::optional<bool> readRowsDirectly(const QSqlDatabase& db, const QString& sql,
                                     const QVariantList& params, Rows* out) {
    if (!db.driver() || ServerLink::isLost(db))
        return std::nullopt;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "pg_conn*") != 0)
        return std::nullopt;
    PGconn* conn = *static_cast<PGconn* const*>(handle.data());
    if (!conn || PQstatus(conn) != CONNECTION_OK)
        return std::nullopt;
    // The driver leaves the end of a forward-only query's answer on the
    // connection until it runs its next statement, which first takes it:
    // a statement that asks nothing has it do that now.
    if (PQtransactionStatus(conn) == PQTRANS_ACTIVE && !PQisBusy(conn)) {
        QSqlQuery nothing(db);
        nothing.exec(QStringLiteral("SELECT 1"));
    }
    if (PQisBusy(conn) || PQtransactionStatus(conn) == PQTRANS_ACTIVE)
        return std::nullopt;
    std::vector<QByteArray> texts(size_t(params.size()));
    std::vector<const char*> values(size_t(params.size()), nullptr);
    for (qsizetype i = 0; i < params.size(); ++i) {
        bool null = false;
        if (!parameterText(params[i], &texts[size_t(i)], &null))
            return std::nullopt;
        if (!null)
            values[size_t(i)] = texts[size_t(i)].constData();
    }
    const QByteArray statement = numberedPlaceholders(sql);
    PGresult* r = PQexecParams(conn, statement.constData(), int(values.size()), nullptr,
                               values.data(), nullptr, nullptr, 0);
    const auto giveUp = [r] {
        PQclear(r);
        return std::nullopt;
    };
    if (PQresultStatus(r) != PGRES_TUPLES_OK)
        return giveUp();
    const int columns = PQnfields(r), rows = PQntuples(r);
    std::vector<Oid> types(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c) {
        types[size_t(c)] = PQftype(r, c);
        switch (types[size_t(c)]) {
            case kInt8:
            case kInt2:
            case kInt4:
            case kText:
            case kBpchar:
            case kVarchar:
            case kDate:
            case kUuid:
                break;
            default:
                return giveUp();
        }
    }
    *out = Rows();
    for (int c = 0; c < columns; ++c)
        out->columns << QString::fromUtf8(PQfname(r, c));
    out->values.reserve(qsizetype(rows) * columns);
    for (int row = 0; row < rows; ++row) {
        for (int c = 0; c < columns; ++c) {
            const Oid type = types[size_t(c)];
            const bool null = PQgetisnull(r, row, c);
            const char* v = PQgetvalue(r, row, c);
            const int length = PQgetlength(r, row, c);
            switch (type) {
                case kInt2:
                case kInt4:
                    out->values.append(null ? QVariant(QMetaType::fromType<int>())
                                            : QVariant(QByteArray::fromRawData(v, length).toInt()));
                    break;
                case kInt8:
                    // As the driver gives it: unsigned unless negative.
                    if (null)
                        out->values.append(QVariant(QMetaType::fromType<qlonglong>()));
                    else if (length > 0 && v[0] == '-')
                        out->values.append(QByteArray::fromRawData(v, length).toLongLong());
                    else
                        out->values.append(QByteArray::fromRawData(v, length).toULongLong());
                    break;
                case kDate:
                    out->values.append(null ? QVariant(QMetaType::fromType<QDate>())
                                            : QVariant(dateOf(v, length)));
                    break;
                default:
                    out->values.append(null ? QVariant(QMetaType::fromType<QString>())
                                            : QVariant(QString::fromUtf8(v, length)));
            }
        }
    }
    out->count = rows;
    PQclear(r);
    return true;
}

}  // namespace Dialect::Postgres
