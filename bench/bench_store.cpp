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
#include <QLineEdit>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QStringListModel>
#include <cstdio>
#include <string>
#include <vector>

#include "boundcontrols.h"
#include "controls.h"
#include "database.h"
#include "form.h"
#include "frmCartellaClinica.h"
#include "frmCerca.h"
#include "frmElenco.h"
#include "frmScheda.h"
#include "gridmodel.h"
#include "platform.h"
#include "ratioreporter.h"
#include "recordset.h"
#include "regional.h"
#include "schema.h"
#include "surnamesearch.h"
#include "sync.h"

namespace {

QString g_path;
Database* g_db = nullptr;
sqlite3* g_raw = nullptr;  // the baselines' own connection

// Two prefixes taken in turn, so that no reading is served from an earlier
// identical one.
const QString kPrefixes[] = {QStringLiteral("Ro"), QStringLiteral("Ma")};

const char* kCardColumns[] = {"ID",        "cognome",        "Nome",
                              "IndirIZZO", "Telefono",       "Data di nascita",
                              "Data RX",   "Data tracciato", "Operatore"};

struct Card {
    Card() : set(g_db->connection(), RecordSet::Cursor::Table, "Pazienti") {
        for (const char* c : kCardColumns) {
            auto* box = new QLineEdit(&host);
            Bound::text(&set, box, c);
            boxes.push_back(box);
        }
    }
    QWidget host;
    RecordSet set;
    std::vector<QLineEdit*> boxes;
};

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
        Card card;
        card.set.Refresh();
        benchmark::DoNotOptimize(card.set.RecordCount());
        pages = g_db->pagesRead() - before;
    }
    state.counters["pages_read"] = double(pages);
}

void BM_CardSeekRandomId(benchmark::State& state) {
    Card card;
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
        q.exec("SELECT ID FROM Pazienti WHERE typeof(DTfoto1) = 'blob'");
        while (q.next())
            ids << q.value(0).toString();
    }
    Card card;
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
    Card card;
    card.set.Refresh();
    card.set.setIndex("PrimaryKey");
    card.set.Seek("=", QString::number(card.set.RecordCount() / 2));
    int n = 0;
    for (auto _ : state) {
        card.boxes[8]->setText(QStringLiteral("Dott. %1").arg(++n));
        card.set.UpdateRecord();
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
    frmCerca* search = forms().get<frmCerca>();
    int i = 0, entries = 0;
    for (auto _ : state) {
        search->TXTCerca->setText(kPrefixes[i++ % 2]);
        search->fillList();
        entries = search->cboCerca->count();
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
// placed on the patient, the chart shown (its steps on becoming active place
// the landmark sheet too) and hidden again.
void BM_ChartOpenOnPatient(benchmark::State& state) {
    frmScheda* card = forms().get<frmScheda>();
    frmCartellaClinica* chart = forms().get<frmCartellaClinica>();
    const int count = card->Data1->RecordCount();
    QRandomGenerator rng(11);
    qint64 pages = 0;
    for (auto _ : state) {
        const QString id = QString::number(1 + rng.bounded(count));
        const qint64 before = g_db->pagesRead();
        SeekPatient(*card->Data1, id);
        SeekPatient(*chart->Data1, id);
        forms().show(chart);
        forms().hide(chart);
        pages = std::max(pages, g_db->pagesRead() - before);
    }
    state.counters["max_pages_read"] = double(pages);
}

BENCHMARK(BM_BaselineReadIds)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_CardCreateAndRefresh)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_CardSeekRandomId)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CardSeekPatientsWithPictures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CardSaveEditedRow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselinePrefixQuery)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SearchFill)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BaselineReadIDFirst)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ListShow)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ListSort)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BaselineReadChartRow)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_ChartOpenOnPatient)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// Both benchmarks are reported in the same unit.
void ratio(const RatioReporter& r, const char* what, const char* name, const char* baseline,
           const char* target, const char* unit = "ms") {
    const double t = r.time(name), b = r.time(baseline);
    if (b > 0)
        std::printf("  %-34s %6.2f x  (%8.2f %s against %8.2f %s; target %s)\n", what, t / b, t,
                    unit, b, unit, target);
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
    if (sqlite3_open_v2(argv[1], &g_raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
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
    ratio(reporter, "list window shown, all rows", "BM_ListShow", "BM_BaselineReadIDFirst",
          "<= 3 x");
    ratio(reporter, "chart opened on a patient", "BM_ChartOpenOnPatient", "BM_BaselineReadChartRow",
          "<= 3 x", "us");
    std::printf("Absolute:\n");
    std::printf("  %-34s %8.3f ms  (target < 5 ms)\n", "Seek of a random ID",
                reporter.time("BM_CardSeekRandomId"));
    std::printf("  %-34s %8.3f ms  (target < 5 ms)\n", "save of an edited row",
                reporter.time("BM_CardSaveEditedRow"));
    std::printf("  %-34s %8.3f ms  (target < 300 ms)\n", "sorting every row of the list",
                reporter.time("BM_ListSort"));
    std::printf(
        "  pages_read above: what the card's set took from the file; a picture alone is 500 "
        "pages or more\n");
    forms().unloadAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    benchmark::Shutdown();
    sqlite3_close(g_raw);
    Database::setCurrent(nullptr);
    return 0;
}
