#include "surnamesearch.h"

#include "dialect.h"
#include "foldedtext.h"
#include "schema.h"

namespace SurnameSearch {

namespace {

const QString kIdMark = QStringLiteral("ID:");

// The most index ranges one search asks for.
constexpr int kMostRanges = 64;

QString nextAfter(QString text) {
    text.back() = QChar(text.back().unicode() + 1);
    return text;
}

}  // namespace

Query build(const QString& prefix, Dialect::Engine engine) {
    const QString select =
        QStringLiteral("SELECT ID, cognome, Nome FROM %1 WHERE ").arg(Schema::kTable);
    const QString column = Schema::quoted(QStringLiteral("cognome"));
    // The index keeps the surnames without regard to the case of unaccented
    // letters: each letter typed is sought in every form it may be stored
    // in ("e" as "e", "è", "È"...), as many letters as keep the ranges few;
    // matches() then keeps the surnames that start with the whole prefix.
    QStringList variants{QString()};
    for (const QChar c : prefix) {
        if (c.isSurrogate())
            break;
        const QStringList forms = FoldedText::formsOf(c);
        if (variants.size() * forms.size() > kMostRanges)
            break;
        QStringList longer;
        for (const QString& v : std::as_const(variants))
            for (const QString& f : forms)
                longer << v + f;
        variants = longer;
    }
    Query q;
    if (variants == QStringList{QString()}) {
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
    return !surname.isEmpty() && FoldedText::fold(surname).startsWith(FoldedText::fold(prefix));
}

QString entry(const QString& surname, const QString& name, qint64 id) {
    return surname + QStringLiteral(",    ") + name + QStringLiteral(";     ") + kIdMark +
           QStringLiteral("      ") + QString::number(id);
}

}  // namespace SurnameSearch
