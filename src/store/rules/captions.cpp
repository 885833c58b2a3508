/*
 * Finds the caption of a column in one fixed table of column names and Italian captions. The table
 * is built at the first question and its keys are kept in lower case. Both lookups lower the name
 * they are given, so "ETA" and "Eta" reach the same entry, "Età". A missing name is no error: it
 * comes back as its own caption, and a separate question tells whether the table has it. Names are
 * compared whole, so one still wrapped in SQL quotes finds nothing.
 */
#include "captions.h"

#include <QHash>

namespace Captions {

namespace {

// The columns whose caption is not their own name.
const QHash<QString, QString>& table() {
    // A local static is initialised once even when several threads ask first together, and later
    // calls only read it. The lambda lets the finished hash be const although a loop fills it.
    static const QHash<QString, QString> byColumn = [] {
        // Keys follow the columns' spelling, oddities included: n0te8 is written with a zero, and
        // note8 would find nothing. The number in a name need not be the one in its caption: Foto3
        // is "Immagine 4", DTfoto is "Foto 2" and note9 is "Note di Foto 1". Some captions carry
        // the name of their group, as "Dimensione verticale: Normale" does, so that they can be
        // understood alone. The accented captions are decoded as UTF-8, so the file must be saved
        // in that encoding.
        const QHash<QString, QString> written = {
            {"cognome", "Cognome"},
            {"IndirIZZO", "Indirizzo"},
            {"Data tracciato", "Data del tracciato"},
            {"esanamngener", "Esame anamnestico generale"},
            {"esanamnstom", "Esame stomatognatico"},
            {"ansia", "Soggetto ansioso"},
            {"pregr", "Trattamento implantare pregresso"},
            {"esitorxmano", "Analisi dei modelli"},
            {"spee", "Curva di Spee / Wilson"},
            {"microd", "Microdonzia"},
            {"macrod", "Macrodonzia"},
            {"asimm", "Presenza asimmetrie"},
            {"devlineamed", "Deviazione linea mediana"},
            {"cbant", "Cross bite anteriore"},
            {"cbdx", "Cross bite Dx"},
            {"cbsx", "Cross bite Sx"},
            {"clmoldx", "Classe molare Dx"},
            {"clmolsx", "Classe molare Sx"},
            {"clcandx", "Classe canina Dx"},
            {"ipert", "Ipertoniche"},
            {"ipot", "Ipotoniche"},
            {"compet", "Labbra competenti"},
            {"respor", "Fumatore"},
            {"deglutat", "Bruxista"},
            {"fonesi", "Alterazione della fonesi"},
            {"incoord", "Incoordinazione condilo-discale"},
            {"click", "Click"},
            {"dolore", "Dolore"},
            {"aden", "Eritema multiforme"},
            {"disloc", "Dislocazione della mandibola"},
            {"postlingbass", "Lichen"},
            {"precont", "Precontatti"},
            {"limitaz", "Limitazione funzionale"},
            {"ipermob", "Ipermobilità"},
            {"posizrip", "Posizione di riposo"},
            {"occlabituale", "Occlusione abituale"},
            {"daapplteo", "Dimensione verticale: Aumentata"},
            {"sospteo", "Dimensione verticale: Normale"},
            {"inusoteo", "Dimensione verticale: Ridotta"},
            {"estreseg", "Estrazioni eseguite"},
            {"estrdaeseg", "Estrazioni da eseguire"},
            {"collab", "Collaborazione"},
            {"igiene", "Igiene orale"},
            {"motiv", "Motivazione"},
            {"tfsost", "Esami ematochimici necessari"},
            {"tfdaatt", "Esami ematochimici non necessari"},
            {"leeway", "Bite"},
            {"remember", "Trattamento in corso"},
            {"conclus", "Conclusioni diagnostiche e prognosi"},
            {"Inf", "Preventivo - Modalità di pagamento - Acconti"},
            {"Piano di tratt", "Pianificazione del trattamento chirurgico e protesico"},
            {"Disg", "Qualità ossea secondo Lekolm: 1"},
            {"ganciocan", "Qualità ossea secondo Lekolm: 2"},
            {"ganprem", "Qualità ossea secondo Lekolm: 3"},
            {"cleat", "Qualità ossea secondo Lekolm: 4"},
            {"tipologia", "Biomeccanica"},
            {"Note1", "Note di Immagine 1"},
            {"Note2", "Note di Immagine 2"},
            {"note3", "Note di Immagine 3"},
            {"note4", "Note di Immagine 4"},
            {"Note5", "Note di Immagine 5"},
            {"note6", "Note di Immagine 6"},
            {"Note7", "Note di Immagine 7"},
            {"n0te8", "Note di Immagine 8"},
            {"note9", "Note di Foto 1"},
            {"note10", "Note di Foto 2"},
            {"conten", "Profilo psicologico"},
            {"cfx", "CF"},
            {"CCX", "CC"},
            {"OCLAX", "OCLA"},
            {"TmjX", "TMJ"},
            {"cfy", "CFY"},
            {"TmjY", "TMJY"},
            {"prima", "Prima"},
            {"seconda", "Seconda"},
            {"BL1_2", "Borderline 1 - 2"},
            {"BL1_3", "Borderline 1 - 3"},
            {"Ipermax", "Ipermaxillia"},
            {"Normomax", "normomax"},
            {"ipermand", "Ipermand"},
            {"normomand", "Normomand"},
            {"ipomand", "Ipomand"},
            {"Eta", "Età"},
            {"int1", "Intestazione, riga 1"},
            {"int2", "Intestazione, riga 2"},
            {"int3", "Intestazione, riga 3"},
            {"int4", "Intestazione, riga 4"},
            {"Colore", "Colore dell'intestazione"},
            {"Taratura", "Coefficiente di conversione delle misure"},
            {"screen", "Coefficiente per acquisizione da schermo"},
            {"Fisso", "Coefficiente per acquisizione da scanner"},
            {"nomilunghi",
             "Non mostrare messaggio di attenzione ai nomi lunghi al caricamento di immagini"},
            {"CodiceNote", "Codice di accesso alle note"},
            {"clcansx", "Classe canina Sx"},
            {"incompet", "Labbra incompetenti"},
            {"aperturarid", "Apertura orale: Ridotta"},
            {"aperturanorm", "Apertura orale: Normale"},
            {"aperturaaum", "Apertura orale: Aumentata"},
            {"DTfoto2", "Ortopantomografia"},
            {"DTfoto1", "Foto 1"},
            {"DTfoto", "Foto 2"},
            {"Disegno1", "Immagine 1"},
            {"Foto2", "Immagine 2"},
            {"TeleRX", "Immagine 3"},
            {"Foto3", "Immagine 4"},
            {"Sovrapp", "Immagine 5"},
            {"imm1", "Immagine 6"},
            {"Modgesso", "Immagine 7"},
            {"Imm3", "Immagine 8"},
        };
        // Two keys that differ only in case would fall on one entry here, and which caption stayed
        // would depend on the order of the hash, which Qt does not fix. A key added above must
        // therefore be unique without regard to case.
        QHash<QString, QString> lower;
        for (auto it = written.cbegin(); it != written.cend(); ++it)
            lower.insert(it.key().toLower(), it.value());
        return lower;
    }();
    return byColumn;
}

}  // namespace

QString of(const QString& column) {
    // The fallback is the name as the caller spelled it, not the lowered one: an absent "Xyz"
    // comes back as "Xyz".
    return table().value(column.toLower(), column);
}

// Comparing a name with its caption cannot replace this: "Click" has an entry whose caption is
// also "Click".
bool known(const QString& column) {
    return table().contains(column.toLower());
}

}  // namespace Captions
