/*
 * Builds, as text, the SQL that makes a PostgreSQL server keep the history by itself; nothing here
 * runs it. A change to pazienti or immagini fires a trigger that inserts a bare entry in storia,
 * and a trigger on storia then gives it its ID, time, account, place and hash. The tables must
 * come first, then the triggers, then the two starting statements, because the required columns of
 * storia have no defaults and the chain's trigger fills them. Column names are written into the
 * functions from the schema, so a new column is recorded only once they are made again.
 */
#include "history.h"
#include "historyparts.h"
#include "schema.h"

// The history on a server is written by the server itself, whichever
// client changes a row: the same entries, the same content and the same
// hash as the program writes on a file.
namespace History {

namespace {

// The values of a row as the history keeps them, by the schema's names:
// every column but the counter and the pictures. jsonb_build_object takes at
// most a hundred arguments, so the object is built in parts.
QString valuesFunction() {
    // A part closes at 45 columns, since 45 names and 45 values are 90 arguments. A hundred
    // columns give parts of 45, 45 and 10, which || joins into one object.
    QStringList parts;
    QStringList pairs;
    for (const ColumnDef& c : Schema::columns()) {
        if (c.kind == ColumnKind::Counter || c.kind == ColumnKind::Picture)
            continue;
        // A copy, because replace() edits in place and the unchanged name is still needed for the
        // column reference.
        QString name = c.name;
        pairs << QStringLiteral("'%1', r.%2").arg(name.replace('\'', "''"), Schema::quoted(c.name));
        if (pairs.size() == 45) {
            parts << QStringLiteral("jsonb_build_object(%1)").arg(pairs.join(QStringLiteral(", ")));
            pairs.clear();
        }
    }
    if (!pairs.isEmpty())
        parts << QStringLiteral("jsonb_build_object(%1)").arg(pairs.join(QStringLiteral(", ")));
    // The argument is a whole row, so a trigger can pass OLD or NEW and the starting statement its
    // table alias. Nulls stay in as JSON nulls; whoever stores the object strips them.
    return QStringLiteral(
               "CREATE OR REPLACE FUNCTION dentarc_storia_valori(r pazienti) RETURNS jsonb "
               "LANGUAGE sql STABLE AS $$ SELECT %1 $$")
        .arg(parts.join(QStringLiteral(" || ")));
}

// Gives an array literal for a function's body, with the quotes in the names doubled. The cast
// keeps an empty list valid: PostgreSQL cannot tell the type of a bare ARRAY[].
QString quotedList(const QStringList& names) {
    QStringList quoted;
    for (QString n : names)
        quoted << QLatin1Char('\'') + n.replace('\'', "''") + QLatin1Char('\'');
    return QStringLiteral("ARRAY[%1]::text[]").arg(quoted.join(QStringLiteral(", ")));
}

QString rowsFunction() {
    QStringList yesNo;
    QStringList order;
    QStringList pictures;
    QStringList texts;
    QString legacy;
    for (const ColumnDef& c : Schema::columns()) {
        // Listed apart because a new patient's 0 in one of these columns gives no entry, while a
        // later change from 1 to 0 does.
        if (c.kind == ColumnKind::YesNo)
            yesNo << c.name;
        if (c.kind == ColumnKind::RichText || c.kind == ColumnKind::Text)
            texts << c.name;
        // The same columns valuesFunction() takes: a name missing there would read as null before
        // and after, and its changes would leave no entry.
        if (c.kind != ColumnKind::Picture && c.kind != ColumnKind::Counter)
            order << c.name;
        // Only pictures go on from here, as their bytes are not among the values. A picture moved
        // to immagini gives no second entry here, provided its row there is inserted before this
        // column is cleared.
        if (c.kind != ColumnKind::Picture)
            continue;
        pictures << c.name;
        // A picture an older archive kept in the row, let go without one in
        // the pictures' table: removed.
        legacy += QStringLiteral(
                      "  IF TG_OP = 'UPDATE' AND OLD.%1 IS NOT NULL AND NEW.%1 IS NULL AND NOT "
                      "EXISTS (SELECT 1 FROM immagini WHERE paziente = NEW.id AND colonna = '%2') "
                      "THEN\n"
                      "    INSERT INTO storia (paziente, cosa, campo, prima, nota) VALUES "
                      "(NEW.id, 'immagine', '%2', dentarc_immagine(OLD.%1), origine);\n"
                      "  END IF;\n")
                      .arg(Schema::quoted(c.name), c.name);
    }
    // Null and empty text count as equal, so going from one to the other leaves no entry. Where
    // dentarc_righe gives a change of lines, dopo holds it and prima stays null: the old text
    // comes back only by replaying the earlier entries. For a client that never set the origin or
    // the captions, current_setting's second argument gives null instead of an error. All four
    // lists go in with one arg() call, which does not search the inserted text for further
    // markers.
    return QStringLiteral(
               "CREATE OR REPLACE FUNCTION dentarc_storia_pazienti() RETURNS trigger "
               "LANGUAGE plpgsql AS $$\n"
               "DECLARE prima jsonb; dopo jsonb; k text; d text;\n"
               "DECLARE origine text := nullif(current_setting('dentarc.origine', true), '');\n"
               "DECLARE didascalie jsonb := coalesce(nullif(current_setting("
               "'dentarc.didascalie', true), '')::jsonb, '{}'::jsonb);\n"
               "BEGIN\n"
               "  IF TG_OP = 'DELETE' THEN\n"
               "    INSERT INTO storia (paziente, cosa, prima, nota) VALUES (OLD.id, 'eliminato', "
               "jsonb_strip_nulls(dentarc_storia_valori(OLD))::text, origine);\n"
               "    RETURN OLD;\n"
               "  END IF;\n"
               "  dopo := dentarc_storia_valori(NEW);\n"
               "  IF TG_OP = 'INSERT' THEN\n"
               "    prima := '{}'::jsonb;\n"
               "    INSERT INTO storia (paziente, cosa, nota) VALUES (NEW.id, 'creato', origine);\n"
               "  ELSE\n"
               "    prima := dentarc_storia_valori(OLD);\n"
               "  END IF;\n"
               // In the order of the columns, as on a file.
               "  FOREACH k IN ARRAY %3 LOOP\n"
               "    IF coalesce(prima ->> k, '') <> coalesce(dopo ->> k, '') AND NOT (TG_OP = "
               "'INSERT' AND k = ANY (%1) AND dopo ->> k = '0') THEN\n"
               // A long text keeps the lines that changed, as on a file.
               "      d := CASE WHEN k = ANY (%4) THEN dentarc_righe(prima ->> k, dopo ->> k) "
               "END;\n"
               "      INSERT INTO storia (paziente, cosa, campo, etichetta, prima, dopo, nota) "
               "VALUES (NEW.id, 'campo', k, didascalie ->> k, CASE WHEN d IS NULL THEN prima ->> "
               "k END, coalesce(d, dopo ->> k), origine);\n"
               "    END IF;\n"
               "  END LOOP;\n"
               "%2"
               "  RETURN NULL;\n"
               "END $$")
        .arg(quotedList(yesNo), legacy, quotedList(order), quotedList(texts));
}

// The change of a long text's lines, as History::lineDiff gives it; null
// when the text is kept whole.
QString linesFunction() {
    // Counts the equal lines at the head (h) and at the tail (t) and keeps the new lines between
    // them. From a, b, c to a, x, c both counts are 1, giving chr(1), "righe 1 1 1", a newline and
    // x: one line passed over, one dropped, one put in. The tail stops where the head ended, so
    // from a, a to a the head is 1 and the tail 0. A result no shorter than the new text is given
    // up, and the text is kept whole.
    return QStringLiteral(
               "CREATE OR REPLACE FUNCTION dentarc_righe(prima text, dopo text) RETURNS text "
               "LANGUAGE plpgsql IMMUTABLE AS $$\n"
               "DECLARE a text[]; b text[]; h int := 0; t int := 0; na int; nb int; d text;\n"
               "BEGIN\n"
               "  IF prima IS NULL OR prima = '' OR dopo IS NULL OR length(dopo) < %1 THEN "
               "RETURN NULL; END IF;\n"
               "  a := string_to_array(prima, E'\\n'); b := string_to_array(dopo, E'\\n');\n"
               "  na := coalesce(array_length(a, 1), 0); nb := coalesce(array_length(b, 1), 0);\n"
               "  WHILE h < na AND h < nb AND a[h + 1] = b[h + 1] LOOP h := h + 1; END LOOP;\n"
               "  WHILE t < na - h AND t < nb - h AND a[na - t] = b[nb - t] LOOP t := t + 1; END "
               "LOOP;\n"
               "  d := chr(1) || 'righe ' || h || ' ' || (na - h - t) || ' ' || (nb - h - t) || "
               "E'\\n' || coalesce(array_to_string(b[h + 1:nb - t], E'\\n'), '');\n"
               "  IF length(d) >= length(dopo) THEN RETURN NULL; END IF;\n"
               "  RETURN d;\n"
               "END $$")
        .arg(kLineDiffFrom);
}

QString picturesFunction() {
    QStringList pictures;
    // Lowercase to match lower(NEW.colonna), which the function also puts in its query through %I.
    // The list limits that query to the schema's picture columns.
    for (const ColumnDef& c : Schema::columns())
        if (c.kind == ColumnKind::Picture)
            pictures << c.name.toLower();
    return QStringLiteral(
               "CREATE OR REPLACE FUNCTION dentarc_storia_immagini() RETURNS trigger "
               "LANGUAGE plpgsql AS $$\n"
               "DECLARE prima text; dopo text; vecchia bytea;\n"
               "DECLARE origine text := nullif(current_setting('dentarc.origine', true), '');\n"
               "BEGIN\n"
               "  IF TG_OP <> 'INSERT' THEN prima := dentarc_immagine(OLD.dati); END IF;\n"
               "  IF TG_OP <> 'DELETE' THEN dopo := dentarc_immagine(NEW.dati); END IF;\n"
               // A picture that replaces one an older archive kept in the row.
               "  IF TG_OP = 'INSERT' AND lower(NEW.colonna) = ANY (%1) THEN\n"
               "    EXECUTE format('SELECT %I FROM pazienti WHERE id = $1', lower(NEW.colonna)) "
               "INTO vecchia USING NEW.paziente;\n"
               "    prima := dentarc_immagine(vecchia);\n"
               "  END IF;\n"
               "  IF prima IS DISTINCT FROM dopo THEN\n"
               // The picture replaced or removed is kept by its SHA-256.
               "    IF TG_OP <> 'INSERT' AND OLD.dati IS NOT NULL THEN vecchia := OLD.dati; "
               "END IF;\n"
               "    IF vecchia IS NOT NULL THEN\n"
               "      INSERT INTO storiaimmagini (impronta, dati) VALUES "
               "(encode(sha256(vecchia), 'hex'), vecchia) ON CONFLICT DO NOTHING;\n"
               "    END IF;\n"
               "    IF TG_OP = 'DELETE' THEN\n"
               "      INSERT INTO storia (paziente, cosa, campo, prima, dopo, nota) VALUES "
               "(OLD.paziente, 'immagine', OLD.colonna, prima, dopo, origine);\n"
               "    ELSE\n"
               "      INSERT INTO storia (paziente, cosa, campo, prima, dopo, nota) VALUES "
               "(NEW.paziente, 'immagine', NEW.colonna, prima, dopo, origine);\n"
               "    END IF;\n"
               "  END IF;\n"
               "  RETURN NULL;\n"
               "END $$")
        .arg(quotedList(pictures));
}

}  // namespace

// OWNED BY needs both the sequence and the table, and makes the sequence go when the table is
// dropped. The index serves reading one patient's entries in the order they were written.
QStringList serverTableStatements() {
    // The IDs are given by the chain's trigger alone, one number each.
    return {QStringLiteral("CREATE SEQUENCE storia_id_seq"),
            QStringLiteral("CREATE TABLE storia (\n"
                           "  id BIGINT PRIMARY KEY,\n"
                           "  quando TEXT NOT NULL,\n"
                           "  chi TEXT NOT NULL,\n"
                           "  dove TEXT NOT NULL,\n"
                           "  paziente BIGINT NOT NULL,\n"
                           "  cosa TEXT NOT NULL,\n"
                           "  campo TEXT,\n"
                           "  etichetta TEXT,\n"
                           "  prima TEXT,\n"
                           "  dopo TEXT,\n"
                           "  nota TEXT,\n"
                           "  impronta TEXT NOT NULL\n"
                           ")"),
            QStringLiteral("ALTER SEQUENCE storia_id_seq OWNED BY storia.id"),
            QStringLiteral("CREATE INDEX storiapaziente ON storia (paziente, id)"),
            serverPastPicturesStatement()};
}

// Equal bytes take one row, whichever patient they came from. IF NOT EXISTS lets this run also
// where the table is already there.
QString serverPastPicturesStatement() {
    return QStringLiteral(
        "CREATE TABLE IF NOT EXISTS storiaimmagini (impronta TEXT PRIMARY KEY, dati BYTEA NOT "
        "NULL)");
}

// CREATE OR REPLACE leaves the triggers bound, so they run the new bodies without being made
// again. Those bodies also use dentarc_storia_valori, dentarc_immagine and storiaimmagini, which
// must be there before the next change to a patient or picture.
QStringList serverChangedFunctions() {
    return {linesFunction(), rowsFunction(), picturesFunction()};
}

// Each function comes before the trigger that names it. The triggers are made without OR REPLACE,
// so running the list twice on one server fails.
QStringList serverTriggerStatements() {
    // A part is hashed as its length, a colon, the text and a semicolon: campo gives "5:campo;",
    // an empty text "0:;" and a null "~;", so text cannot slide from one part into the next
    // without changing the hash. The parts must keep the order hashOf() uses, or the check would
    // find the chain broken. clock_timestamp() moves on within a transaction, where now() would
    // repeat its start, and session_user stays the account that logged in even after SET ROLE.
    // DICOM is looked for at byte 129 because a 128-byte preamble precedes its mark.
    return {
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION dentarc_storia_parte(v text) RETURNS text LANGUAGE sql "
            "IMMUTABLE AS $$ SELECT CASE WHEN v IS NULL THEN '~;' ELSE "
            "octet_length(convert_to(v, 'UTF8')) || ':' || v || ';' END $$"),
        // The entries are linked one at a time, in the order of their IDs:
        // the ID is taken under the lock, which lasts until the commit.
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION dentarc_storia_catena() RETURNS trigger "
            "LANGUAGE plpgsql AS $$\n"
            "DECLARE precedente text;\n"
            "BEGIN\n"
            "  PERFORM pg_advisory_xact_lock(1146374483, 1);\n"
            "  NEW.id := nextval('storia_id_seq');\n"
            "  NEW.quando := to_char(clock_timestamp() AT TIME ZONE 'UTC', "
            "'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"');\n"
            "  NEW.chi := session_user;\n"
            "  NEW.dove := coalesce(nullif(current_setting('dentarc.postazione', true), ''), "
            "coalesce(nullif(current_setting('application_name', true), ''), 'client') || ' ' || "
            "coalesce(host(inet_client_addr()), 'locale'));\n"
            "  SELECT impronta INTO precedente FROM storia ORDER BY id DESC LIMIT 1;\n"
            "  NEW.impronta := encode(sha256(convert_to(coalesce(precedente, '') || "
            "dentarc_storia_parte(NEW.quando) || dentarc_storia_parte(NEW.chi) || "
            "dentarc_storia_parte(NEW.dove) || dentarc_storia_parte(NEW.paziente::text) || "
            "dentarc_storia_parte(NEW.cosa) || dentarc_storia_parte(NEW.campo) || "
            "dentarc_storia_parte(NEW.etichetta) || dentarc_storia_parte(NEW.prima) || "
            "dentarc_storia_parte(NEW.dopo) || dentarc_storia_parte(NEW.nota), 'UTF8')), "
            "'hex');\n"
            "  RETURN NEW;\n"
            "END $$"),
        QStringLiteral("CREATE TRIGGER storia_catena BEFORE INSERT ON storia FOR EACH ROW "
                       "EXECUTE FUNCTION dentarc_storia_catena()"),
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION dentarc_storia_immutabile() RETURNS trigger "
            "LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'la storia delle modifiche non si "
            "cambia e non si cancella' USING ERRCODE = 'insufficient_privilege'; END $$"),
        QStringLiteral("CREATE TRIGGER storia_immutabile BEFORE UPDATE OR DELETE ON storia "
                       "FOR EACH ROW EXECUTE FUNCTION dentarc_storia_immutabile()"),
        QStringLiteral("CREATE TRIGGER storia_intera BEFORE TRUNCATE ON storia "
                       "FOR EACH STATEMENT EXECUTE FUNCTION dentarc_storia_immutabile()"),
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION dentarc_immagine(d bytea) RETURNS text LANGUAGE sql "
            "IMMUTABLE AS $$ SELECT CASE WHEN d IS NULL THEN NULL ELSE "
            "(CASE WHEN substring(d FROM 1 FOR 8) = '\\x89504e470d0a1a0a'::bytea THEN 'PNG' "
            "WHEN substring(d FROM 1 FOR 3) = '\\xffd8ff'::bytea THEN 'JPEG' "
            "WHEN substring(d FROM 129 FOR 4) = '\\x4449434d'::bytea THEN 'DICOM' "
            "WHEN substring(d FROM 1 FOR 4) IN ('\\x49492a00'::bytea, '\\x4d4d002a'::bytea) "
            "THEN 'TIFF' "
            "WHEN substring(d FROM 1 FOR 2) = '\\x424d'::bytea THEN 'BMP' "
            "WHEN substring(d FROM 1 FOR 4) = '\\x47494638'::bytea THEN 'GIF' "
            "ELSE 'altro' END) || ' ' || length(d) || ' ' || encode(sha256(d), 'hex') END $$"),
        valuesFunction(),
        linesFunction(),
        rowsFunction(),
        QStringLiteral("CREATE TRIGGER pazienti_storia AFTER INSERT OR UPDATE OR DELETE ON "
                       "pazienti FOR EACH ROW EXECUTE FUNCTION dentarc_storia_pazienti()"),
        picturesFunction(),
        QStringLiteral("CREATE TRIGGER immagini_storia AFTER INSERT OR UPDATE OR DELETE ON "
                       "immagini FOR EACH ROW EXECUTE FUNCTION dentarc_storia_immagini()"),
    };
}

QString serverStartStatement() {
    // The columns left out here are filled by the chain's trigger, which must already exist. Rows
    // go in by ID, so the chain starts in the patients' order.
    return QStringLiteral(
        "INSERT INTO storia (paziente, cosa, dopo) SELECT p.id, 'inizio', "
        "jsonb_strip_nulls(dentarc_storia_valori(p))::text FROM pazienti p ORDER BY p.id");
}

QString serverStartPicturesStatement() {
    // Written in the form the pictures' trigger uses, with prima null, so the check can measure a
    // stored picture against this entry until a newer one follows.
    return QStringLiteral(
        "INSERT INTO storia (paziente, cosa, campo, dopo) SELECT i.paziente, 'immagine', "
        "i.colonna, dentarc_immagine(i.dati) FROM immagini i ORDER BY i.paziente, i.colonna");
}

}  // namespace History
