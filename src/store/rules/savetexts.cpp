/*
 * Words the Italian messages about saves, deletions and moves that could not be made as asked. The
 * functions keep no state: the caller passes what it knows (IDs, captions, the values of both
 * sides, who deleted) and gets the text back. The one with real work is changedElsewhere, which
 * compares two lists of values field by field and shapes its lines with fieldName and inLine;
 * rowGone and patientGone share deleter to name the cause.
 */
#include "savetexts.h"

namespace SaveTexts {

QString serverLost(bool saving) {
    QString text = QStringLiteral(
        "Il collegamento con l'archivio condiviso si è interrotto: il server non risponde (è "
        "spento, si sta riavviando o la rete è caduta).");
    // With `saving` the text promises that the typed values are still in the window, so the caller
    // must leave them there.
    if (saving)
        text += QStringLiteral(
            " I dati di questa finestra non sono stati salvati e restano scritti qui: salvarli "
            "di nuovo quando il server risponde.");
    else
        text += QStringLiteral(" Riprovare quando il server risponde.");
    return text;
}

QString inLine(const QString& value) {
    constexpr int kLongest = 120;
    QString line = value.simplified();
    // The ellipsis counts in the limit: 120 characters stay whole, 121 become the first 119 and
    // "…". Line breaks are already single spaces by now, so the value cannot split the message's
    // line.
    if (line.size() > kLongest)
        line = line.left(kLongest - 1).trimmed() + QChar(0x2026);
    return line;
}

QString fieldName(const QString& caption) {
    QString name = caption.trimmed();
    // One colon at the very end goes: "Nome:" becomes "Nome".
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    return name;
}

QString changedElsewhere(const QStringList& captions, const QVariantList& here,
                         const QVariantList& there, const QStringList& pictures) {
    constexpr int kMostLines = 12;
    QStringList lines;
    int more = 0;
    // The three lists run in parallel by index. The loop stops at the shorter of `captions` and
    // `there`; a value missing from `here` counts as empty text.
    for (int i = 0; i < captions.size() && i < there.size(); ++i) {
        const QString theirs = there.value(i).toString();
        const QString ours = here.value(i).toString();
        const QString caption = fieldName(captions.value(i));
        // Values are compared as text, so a null and an empty string are no difference.
        if (theirs == ours)
            continue;
        // Past the limit the loop goes on just to count: 15 differing fields give 12 lines and "(e
        // altri 3 campi)". Pictures are added afterwards and are not limited.
        if (lines.size() == kMostLines) {
            ++more;
            continue;
        }
        // One arg call with the three texts fills the places in a single pass; chained calls would
        // take a "%2" typed by the user for a place to fill.
        lines << QStringLiteral("%1: qui \u00AB%2\u00BB, sull'altra postazione \u00AB%3\u00BB")
                     .arg(caption, inLine(ours), inLine(theirs));
    }
    if (more > 0)
        lines << QStringLiteral("(e altri %1 campi)").arg(more);
    for (const QString& picture : pictures)
        lines << QStringLiteral("%1: immagine cambiata qui").arg(picture);
    QString text = QStringLiteral(
        "Questo paziente è stato modificato e salvato da un'altra postazione dopo che questa "
        "finestra lo aveva letto: i dati scritti qui non sono stati salvati, per non "
        "cancellare quelli dell'altra postazione.");
    if (!lines.isEmpty())
        text += QStringLiteral("\n\n") + lines.join(QLatin1Char('\n'));
    return text;
}

QString pictureHere() {
    return QStringLiteral("Immagine messa qui");
}

QString pictureThere() {
    return QStringLiteral("Immagine salvata sull'altra postazione");
}

QString chooseEachField() {
    return QStringLiteral(
        "Scegliere per ogni campo quale valore tenere, poi OK. I campi cambiati da una sola "
        "delle due postazioni tengono quel cambiamento.\nAnnulla: la finestra resta com'è.");
}

QString otherChairSaving() {
    return QStringLiteral(
        "Un'altra postazione ha appena salvato questo paziente, mentre qui si stanno scrivendo "
        "dei dati: al salvataggio il programma mostrerà i due valori e chiederà quali tenere.");
}

namespace {

// `byThisProgram` wins when both flags are set. `otherwise` is the caller's wording for when
// neither is: rowGone names another program, patientGone leaves open whether it was a program or
// another chair.
QString deleter(bool byThisProgram, bool byChair, const QString& otherwise) {
    if (byThisProgram)
        return QStringLiteral("da un'altra finestra di Dentarc");
    return byChair ? QStringLiteral("su un'altra postazione") : otherwise;
}

}  // namespace

QString rowGone(bool byThisProgram, bool byChair) {
    return QStringLiteral(
               "La scheda di questo paziente è stata eliminata %1: i dati della finestra non "
               "possono più essere salvati su di essa.")
        .arg(deleter(byThisProgram, byChair, QStringLiteral("da un altro programma")));
}

QString patientGone(qint64 id, bool byThisProgram, bool byChair) {
    return QStringLiteral(
               "La scheda del paziente con ID %1 è stata eliminata %2: non può più essere "
               "aperta.")
        .arg(id)
        .arg(deleter(byThisProgram, byChair,
                     QStringLiteral("da un altro programma o da un'altra postazione")));
}

// The cause is fixed in the text, so this suits a deletion already known to come from another
// chair; patientGone takes flags for the other cases.
QString deletedByChair(qint64 id) {
    return QStringLiteral(
               "Il paziente con ID %1 è stato eliminato su un'altra postazione: la sua scheda "
               "non esiste più.")
        .arg(id);
}

QString noRow() {
    return QStringLiteral(
        "Questa finestra non mostra nessun paziente salvato: i dati scritti non appartengono a "
        "nessuna scheda.");
}

QString cancelled() {
    return QStringLiteral("Azione annullata: la riga corrente non è stata salvata.");
}

QString settingsRow() {
    return QStringLiteral(
        "Questa scheda contiene le impostazioni dello studio (intestazione e coefficiente di "
        "conversione) e non può essere eliminata.");
}

QString noCurrentRow() {
    return QStringLiteral("Nessuna riga corrente da eliminare.");
}

QString noKey() {
    return QStringLiteral("La sorgente dei dati non ha la colonna ID.");
}

QString badSeek() {
    return QStringLiteral("Ricerca non possibile: indice o confronto non valido.");
}

QString badBookmark() {
    return QStringLiteral("Segnalibro non valido.");
}

}  // namespace SaveTexts
