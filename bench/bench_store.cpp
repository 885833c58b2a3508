// The patient store at 100,000 patients: the card's record set, the search's
// drop-down and the patient list, each against a baseline that does the same
// reading in the same process with the SQLite C API on the same file (one
// connection opened once, the same query, every row stepped through into
// memory).
//
//   dentarc_bench_store DATABASE [google benchmark flags]

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QStringListModel>
#include <QTemporaryDir>
#include <cstdio>
#include <string>
#include <vector>

#include <QPlainTextEdit>
#include "boundcontrols.h"
#include "controls.h"
#include "database.h"
#include "form.h"
#include "frmCartellaClinica.h"
#include "frmCerca.h"
#include "frmElenco.h"
#include "frmInizio.h"
#include "frmScheda.h"
#include "gridmodel.h"
#include "navigation.h"
#include "picturebox.h"
#include "platform.h"
#include "ratioreporter.h"
#include "recordset.h"
#include "regional.h"
#include "rowwriter.h"
#include "schema.h"
#include "storebench.h"
#include "surnamesearch.h"
#include "sync.h"
#include "tabcontrol.h"

namespace {

using namespace StoreBench;

QString g_path;
Database* g_db = nullptr;
sqlite3* g_raw = nullptr;  // the baselines' own connection

// Steps through a query's rows, copying every value into memory.
size_t baselineRead(const QString& sql, const QVariantList& params) {
    sqlite3_stmt* stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    sqlite3_prepare_v2(g_raw, text.constData(), int(text.size()), &stmt, nullptr);
    std::vector<QByteArray> utf8;
    for (int i = 0; i < params.size(); ++i) {
        utf8.push_back(params[i].toString().toUtf8());
        sqlite3_bind_text(stmt, i + 1, utf8.back().constData(), int(utf8.back().size()),
                          SQLITE_STATIC);
    }
    std::vector<std::string> texts;
    std::vector<sqlite3_int64> numbers;
    const int columns = sqlite3_column_count(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            if (sqlite3_column_type(stmt, c) == SQLITE_INTEGER) {
                numbers.push_back(sqlite3_column_int64(stmt, c));
            } else {
                const auto* s = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                texts.emplace_back(s ? s : "", size_t(sqlite3_column_bytes(stmt, c)));
            }
        }
    }
    sqlite3_finalize(stmt);
    return texts.size() + numbers.size();
}

void BM_BaselineReadIds(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(baselineRead("SELECT ID FROM Pazienti ORDER BY ID", {}));
}

void BM_CardCreateAndRefresh(benchmark::State& state) {
    qint64 pages = 0;
    for (auto _ : state) {
        g_db->dropCache();
        const qint64 before = g_db->pagesRead();
        Card card(*g_db);
        card.set.Refresh();
        benchmark::DoNotOptimize(card.set.RecordCount());
        pages = g_db->pagesRead() - before;
    }
    state.counters["pages_read"] = double(pages);
}

void BM_CardSeekRandomId(benchmark::State& state) {
    Card card(*g_db);
    card.set.Refresh();
    card.set.setIndex("PrimaryKey");
    const int count = card.set.RecordCount();
    QRandomGenerator rng(7);
    for (auto _ : state) {
        card.set.Seek("=", QString::number(1 + rng.bounded(count)));
        benchmark::DoNotOptimize(card.boxes[1]->text());
    }
}

// The patients that carry pictures, visited by the card's set on a cold cache:
// the pages read stay those of the identity columns.
void BM_CardSeekPatientsWithPictures(benchmark::State& state) {
    QStringList ids;
    {
        QSqlQuery q(g_db->connection());
        q.exec("SELECT DISTINCT Paziente FROM Immagini");
        while (q.next())
            ids << q.value(0).toString();
    }
    Card card(*g_db);
    card.set.Refresh();
    card.set.setIndex("PrimaryKey");
    qint64 pages = 0;
    for (auto _ : state) {
        g_db->dropCache();
        const qint64 before = g_db->pagesRead();
        for (const QString& id : std::as_const(ids))
            card.set.Seek("=", id);
        pages = g_db->pagesRead() - before;
    }
    state.counters["patients"] = double(ids.size());
    state.counters["pages_read"] = double(pages);
}

void BM_CardSaveEditedRow(benchmark::State& state) {
    saveEditedRow(state, *g_db);
}

// The same save without its history: the row's column written in a
// transaction of its own on the program's connection, and nothing else.
void BM_BaselineSaveWithoutHistory(benchmark::State& state) {
    QSqlDatabase c = g_db->connection();
    QSqlQuery count(c);
    count.exec(QStringLiteral("SELECT count(*) FROM Pazienti"));
    count.next();
    const qint64 id = count.value(0).toLongLong() / 2;
    count.finish();
    int n = 0;
    for (auto _ : state) {
        QSqlQuery q(c);
        const bool ok = c.transaction() &&
                        q.prepare(QStringLiteral("UPDATE Pazienti SET Operatore = ? WHERE ID = ?"));
        q.addBindValue(QStringLiteral("Dott. senza storia %1").arg(++n));
        q.addBindValue(id);
        if (!ok || !q.exec() || !c.commit())
            state.SkipWithError("the save failed");
    }
}

void BM_BaselinePrefixQuery(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        const SurnameSearch::Query q = SurnameSearch::build(kPrefixes[i++ % 2]);
        benchmark::DoNotOptimize(baselineRead(q.sql, q.parameters));
    }
}

// The search window's drop-down filled for a two-letter prefix, as opening the
// list does.
void BM_SearchFill(benchmark::State& state) {
    searchFill(state);
}

// The same query with an empty box: every patient of the archive.
void BM_BaselineWholeQuery(benchmark::State& state) {
    for (auto _ : state) {
        const SurnameSearch::Query q = SurnameSearch::build(QString());
        benchmark::DoNotOptimize(baselineRead(q.sql, q.parameters));
    }
}

// The drop-down opened with an empty box, as the user sees it: every
// patient's entry made ready and the list shown (then closed again).
void BM_SearchWholeArchive(benchmark::State& state) {
    frmCerca* search = forms().show<frmCerca>();
    int entries = 0;
    for (auto _ : state) {
        search->TXTCerca->clear();
        search->fillList();
        search->cboCerca->showPopup();
        QCoreApplication::processEvents();
        entries = search->cboCerca->count();
        state.PauseTiming();
        search->cboCerca->hidePopup();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["entries"] = entries;
    forms().unload(search);
}

void BM_BaselineReadIDFirst(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(baselineRead("SELECT * FROM IDFirst ORDER BY ID", {}));
}

// The list window created and shown: every patient read, counted and sorted
// by the surname.
void BM_ListShow(benchmark::State& state) {
    int rows = 0;
    for (auto _ : state) {
        frmElenco* list = forms().show<frmElenco>();
        rows = list->grid->rowCount();
        forms().unload(list);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["rows"] = rows;
}

void BM_ListSort(benchmark::State& state) {
    frmElenco* list = forms().show<frmElenco>();
    bool ascending = false;
    for (auto _ : state) {
        list->grid->sortByText(1, 1, ascending);
        ascending = !ascending;
    }
    state.counters["rows"] = list->grid->rowCount();
    forms().unload(list);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The chart's text columns of one patient, read with the C API: the query
// prepared, the row stepped through and copied, the statement finalized.
void BM_BaselineReadChartRow(benchmark::State& state) {
    QStringList columns;
    for (const ColumnDef& c : Schema::columns())
        if (c.kind == ColumnKind::Text || c.kind == ColumnKind::RichText ||
            c.kind == ColumnKind::ListText || c.kind == ColumnKind::YesNo)
            columns << Schema::quoted(c.name);
    const QString sql =
        QStringLiteral("SELECT %1 FROM Pazienti WHERE ID = ?").arg(columns.join(", "));
    QSqlQuery max(g_db->connection());
    max.exec("SELECT max(ID) FROM Pazienti");
    max.next();
    const int count = max.value(0).toInt();
    QRandomGenerator rng(11);
    for (auto _ : state)
        benchmark::DoNotOptimize(baselineRead(sql, {QString::number(1 + rng.bounded(count))}));
}

// The chart opened on a patient as the card does it: the card and the chart
// placed on the patient and the chart shown (its steps on becoming active
// place the landmark sheet too).
void BM_ChartOpenOnPatient(benchmark::State& state) {
    frmScheda* card = forms().get<frmScheda>();
    frmCartellaClinica* chart = forms().get<frmCartellaClinica>();
    const int count = card->Data1->RecordCount();
    QRandomGenerator rng(11);
    qint64 pages = 0;
    for (auto _ : state) {
        // Leaving the chart, and the painting in between, are not part of
        // opening it.
        state.PauseTiming();
        forms().hide(chart);
        QCoreApplication::processEvents();
        const QString id = QString::number(1 + rng.bounded(count));
        const qint64 before = g_db->pagesRead();
        state.ResumeTiming();
        SeekPatient(*card->Data1, id);
        SeekPatient(*chart->Data1, id);
        forms().show(chart);
        state.PauseTiming();
        pages = std::max(pages, g_db->pagesRead() - before);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    forms().hide(chart);
    state.counters["max_pages_read"] = double(pages);
}

// The patient whose eleven slots hold a radiograph each.
qint64 picturePatient() {
    QSqlQuery q(g_db->connection());
    q.exec("SELECT Paziente FROM Immagini GROUP BY Paziente HAVING count(*) = 11");
    return q.next() ? q.value(0).toLongLong() : -1;
}

// The slot on screen when the chart opens on the archive: "Immagine 1".
PictureBox* firstSlot() {
    return forms().get<frmCartellaClinica>()->Image4[1];
}

// Decoding the picture of "Immagine 1" with QImageReader alone, scaled to the
// slot as the chart does; the bytes are already in memory.
void BM_BaselineDecodeVisiblePicture(benchmark::State& state) {
    QSqlQuery q(g_db->connection());
    q.prepare("SELECT Dati FROM Immagini WHERE Paziente = ? AND Colonna = 'Disegno1'");
    q.addBindValue(picturePatient());
    q.exec();
    q.next();
    const QByteArray bytes = q.value(0).toByteArray();
    const QSize slot = firstSlot()->size() - QSize(2, 2);
    for (auto _ : state) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setScaledSize(slot);
        benchmark::DoNotOptimize(reader.read().width());
    }
    state.counters["bytes"] = double(bytes.size());
}

// The chart opened on the patient with eleven pictures, on the archive's
// "Immagine 1": the card and the chart placed on the patient and the chart
// shown, which decodes the one picture on screen.
void BM_ChartOpenOnPicturePatient(benchmark::State& state) {
    frmScheda* card = forms().get<frmScheda>();
    frmCartellaClinica* chart = forms().get<frmCartellaClinica>();
    chart->SSTab1->setCurrentIndex(8);
    chart->SSTab2->setCurrentIndex(0);
    const QString id = QString::number(picturePatient());
    for (auto _ : state) {
        // In between, the chart shows the first patient and is left.
        state.PauseTiming();
        SeekPatient(*card->Data1, "1");
        SeekPatient(*chart->Data1, "1");
        forms().show(chart);
        QCoreApplication::processEvents();
        forms().hide(chart);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        SeekPatient(*card->Data1, id);
        SeekPatient(*chart->Data1, id);
        forms().show(chart);
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["decoded_width"] = firstSlot()->image().width();
    forms().hide(chart);
}

// A note typed beside eleven pictures of 4 MB, saved.
void BM_SaveNoteBesidePictures(benchmark::State& state) {
    frmCartellaClinica* chart = forms().get<frmCartellaClinica>();
    SeekPatient(*chart->Data1, QString::number(picturePatient()));
    int n = 0;
    const qint64 written = g_db->pagesWritten();
    for (auto _ : state) {
        chart->Text1[1]->setPlainText(QStringLiteral("Controllo %1").arg(++n));
        chart->Data1->UpdateRecord();
    }
    state.counters["pages_written_per_save"] =
        double(g_db->pagesWritten() - written) / double(std::max<qint64>(1, n));
}

BENCHMARK(BM_BaselineReadIds)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_CardCreateAndRefresh)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_CardSeekRandomId)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CardSeekPatientsWithPictures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CardSaveEditedRow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineSaveWithoutHistory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselinePrefixQuery)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SearchFill)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BaselineWholeQuery)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SearchWholeArchive)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BaselineReadIDFirst)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ListShow)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ListSort)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BaselineReadChartRow)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_ChartOpenOnPatient)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_BaselineDecodeVisiblePicture)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ChartOpenOnPicturePatient)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SaveNoteBesidePictures)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

namespace {

// A diary written over fifty visits, one paragraph each, saved each time on
// a new archive of its own: what its history keeps against the text and
// what was typed.
void diaryHistory() {
    QTemporaryDir dir;
    Database db;
    QString error;
    if (!db.open(dir.filePath(QStringLiteral("diario.db")), &error))
        return;
    constexpr int kVisits = 50;
    QString html = QStringLiteral("<!DOCTYPE HTML><html><head></head><body>");
    qint64 typed = 0;
    for (int visit = 1; visit <= kVisits; ++visit) {
        const QString line =
            QStringLiteral("Visita %1: controllo, igiene buona, nessun dolore").arg(visit);
        typed += line.size();
        html += QStringLiteral("\n<p style=\"margin:0px;\">%1</p>").arg(line);
        RowChange change;
        change.id = 1;
        change.columns = {Schema::quoted(QStringLiteral("Diario clinico"))};
        change.captions = {QStringLiteral("Diario clinico")};
        change.values = {html + QStringLiteral("</body></html>")};
        if (RowWriter::forConnection(db.connection(), &db.session())->write(change).kind !=
            RowWritten::Kind::Written)
            return;
    }
    QSqlQuery q(db.connection());
    if (!q.exec(QStringLiteral("SELECT sum(coalesce(length(Prima), 0) + coalesce(length(Dopo), "
                               "0)) FROM Storia WHERE Campo = 'Diario clinico'")) ||
        !q.next())
        return;
    const double kept = q.value(0).toDouble();
    const double text = html.size();
    std::printf(
        "  %-34s %6.2f x  (%.0f characters kept for %.0f of text and %lld typed in %d saves; "
        "target: the text, what was typed and a fixed overhead per save)\n",
        "diary's history, 50 saves", kept / (text + double(typed)), kept, text,
        static_cast<long long>(typed), kVisits);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: dentarc_bench_store DATABASE [benchmark flags]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    SilentPlatform silent;
    setPlatform(&silent);
    Regional::applyItalian();
    g_path = QString::fromLocal8Bit(argv[1]);
    Database db;
    QString error;
    if (!db.open(g_path, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    g_db = &db;
    Database::setCurrent(&db);
    ShellNavigator::install();
    if (sqlite3_open_v2(argv[1], &g_raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    bool filtered = false;
    for (int i = 2; i < argc; ++i)
        filtered = filtered || QByteArray(argv[i]).startsWith("--benchmark_filter");
    argv[1] = argv[0];
    int benchArgc = argc - 1;
    benchmark::Initialize(&benchArgc, argv + 1);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nAgainst the same reading with the SQLite C API, in this run:\n");
    ratio(reporter, "card set create + Refresh", "BM_CardCreateAndRefresh", "BM_BaselineReadIds",
          "<= 3 x");
    ratio(reporter, "search drop-down, two letters", "BM_SearchFill", "BM_BaselinePrefixQuery",
          "<= 2 x and < 50 ms");
    ratio(reporter, "search drop-down, whole archive", "BM_SearchWholeArchive",
          "BM_BaselineWholeQuery", "< 100 ms");
    ratio(reporter, "list window shown, all rows", "BM_ListShow", "BM_BaselineReadIDFirst",
          "<= 3 x");
    ratio(reporter, "chart opened on a patient", "BM_ChartOpenOnPatient", "BM_BaselineReadChartRow",
          "<= 3 x", "us");
    ratio(reporter, "chart opened on 11 pictures", "BM_ChartOpenOnPicturePatient",
          "BM_BaselineDecodeVisiblePicture", "<= 1.2 x");
    ratio(reporter, "save with its history entry", "BM_CardSaveEditedRow",
          "BM_BaselineSaveWithoutHistory", "<= 2 x");
    historyBytes(g_db->connection());
    diaryHistory();
    std::printf("Absolute:\n");
    std::printf("  %-34s %8.3f ms  (target < 5 ms)\n", "Seek of a random ID",
                reporter.time("BM_CardSeekRandomId"));
    std::printf("  %-34s %8.3f ms  (target < 5 ms)\n", "save of an edited row",
                reporter.time("BM_CardSaveEditedRow"));
    std::printf("  %-34s %8.3f ms  (target < 300 ms)\n", "sorting every row of the list",
                reporter.time("BM_ListSort"));
    std::printf("  %-34s %8.3f ms  (target < 20 ms)\n", "a note saved beside 11 pictures",
                reporter.time("BM_SaveNoteBesidePictures"));
    std::printf(
        "  pages_read above: what the card's set took from the file; a picture alone is 500 "
        "pages or more\n");
    // The file against what it holds (a few seconds of reading: not when
    // only some benchmarks run).
    if (filtered) {
        forms().unloadAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        benchmark::Shutdown();
        sqlite3_close(g_raw);
        Database::setCurrent(nullptr);
        return 0;
    }
    QSqlQuery size(g_db->connection());
    QStringList texts;
    for (const ColumnDef& c : Schema::columns())
        if (c.kind != ColumnKind::Picture)
            texts << QStringLiteral("coalesce(length(CAST(%1 AS BLOB)), 0)")
                         .arg(Schema::quoted(c.name));
    // The history's entries are what the archive holds too.
    QStringList entries;
    for (const char* c : {"Quando", "Chi", "Dove", "Cosa", "Campo", "Etichetta", "Prima", "Dopo",
                          "Nota", "Impronta"})
        entries << QStringLiteral("coalesce(length(CAST(%1 AS BLOB)), 0)").arg(QLatin1String(c));
    size.exec(QStringLiteral("SELECT (SELECT sum(length(Dati)) FROM Immagini), "
                             "(SELECT sum(%1) FROM Pazienti) + (SELECT coalesce(sum(%2), 0) "
                             "FROM Storia)")
                  .arg(texts.join(" + "), entries.join(" + ")));
    size.next();
    const double pictures = size.value(0).toDouble(), text = size.value(1).toDouble();
    const double file = double(QFileInfo(g_path).size());
    std::printf(
        "  %-34s %6.3f x  (%.1f MB against %.1f MB of pictures and %.1f MB of text and history; "
        "target <= 1.05 x)\n",
        "archive size", file / (pictures + text), file / 1e6, pictures / 1e6, text / 1e6);
    forms().unloadAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    benchmark::Shutdown();
    sqlite3_close(g_raw);
    Database::setCurrent(nullptr);
    return 0;
}
