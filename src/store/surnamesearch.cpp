/*
 * Turns the first letters of a surname into a query with bound values, and a patient into a list
 * entry and back to an ID. The rows build() asks for are only candidates, which matches() narrows
 * to the real ones; entry() and idOfEntry() share one mark, so they must change together.
 */
#include "surnamesearch.h"

#include "dialect.h"
#include "schema.h"

namespace SurnameSearch {

namespace {

const QString kIdMark = QStringLiteral("ID:");

// Gives the upper bound of a range, "ros" becoming "rot". The text must not be empty, which
// build() ensures by adding no empty variant.
QString nextAfter(QString text) {
    text.back() = QChar(text.back().unicode() + 1);
    return text;
}

}  // namespace

Query build(const QString& prefix, Dialect::Engine engine) {
    const QString select =
        QStringLiteral("SELECT ID, cognome, Nome FROM %1 WHERE ").arg(Schema::kTable);
    const QString column = Schema::quoted(QStringLiteral("cognome"));
    qsizetype ascii = 0;
    while (ascii < prefix.size() && prefix.at(ascii).unicode() < 0x80)
        ++ascii;
    const QString head = prefix.left(ascii).toLower();
    QStringList variants;
    // For "Nicolò" the head is "nicol" and the variants are "nicolò" and "nicolÒ"; letters after
    // the first accented one are left to matches().
    if (ascii < prefix.size() && !prefix.at(ascii).isSurrogate()) {
        // The first accented letter in both of its cases.
        const QChar c = prefix.at(ascii);
        variants << head + c.toLower();
        if (c.toUpper() != c.toLower())
            variants << head + c.toUpper();
    } else if (!head.isEmpty()) {
        variants << head;
    }
    Query q;
    if (variants.isEmpty()) {
        q.sql = select + column + QStringLiteral(" IS NOT NULL");
        return q;
    }
    QStringList ranges;
    for (const QString& v : std::as_const(variants)) {
        ranges << QLatin1Char('(') + Dialect::caseInsensitiveRange(column, engine) +
                      QLatin1Char(')');
        q.parameters << v << nextAfter(v);
    }
    q.sql = select + ranges.join(QStringLiteral(" OR "));
    return q;
}

bool matches(const QString& surname, const QString& prefix) {
    return !surname.isEmpty() && surname.startsWith(prefix, Qt::CaseInsensitive);
}

QString entry(const QString& surname, const QString& name, qint64 id) {
    return surname + QStringLiteral(",    ") + name + QStringLiteral(";     ") + kIdMark +
           QStringLiteral("      ") + QString::number(id);
}

std::optional<qint64> idOfEntry(const QString& entry) {
    // The last mark counts, so an "ID:" inside a name does not mislead.
    const qsizetype at = entry.lastIndexOf(kIdMark);
    if (at < 0)
        return std::nullopt;
    bool ok = false;
    const qint64 id = entry.mid(at + kIdMark.size()).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

}  // namespace SurnameSearch
