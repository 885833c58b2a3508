// The patient store at 100,000 patients: the card's record set against the
// sqlite3 command line reading the ID column of the same file.
//
//   dentarc_bench_store DATABASE [google benchmark flags]

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <cstdio>

#include "boundcontrols.h"
#include "database.h"
#include "ratioreporter.h"
#include "recordset.h"

namespace {

QString g_path;
Database* g_db = nullptr;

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

void BM_Sqlite3CliReadIds(benchmark::State& state) {
    for (auto _ : state) {
        QProcess p;
        p.start("sqlite3", {g_path, "SELECT ID FROM Pazienti"});
        p.waitForFinished(-1);
        benchmark::DoNotOptimize(p.readAllStandardOutput().size());
    }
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

BENCHMARK(BM_Sqlite3CliReadIds)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CardCreateAndRefresh)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CardSeekRandomId)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CardSeekPatientsWithPictures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CardSaveEditedRow)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: dentarc_bench_store DATABASE [benchmark flags]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    g_path = QString::fromLocal8Bit(argv[1]);
    Database db;
    QString error;
    if (!db.open(g_path, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    g_db = &db;
    argv[1] = argv[0];
    int benchArgc = argc - 1;
    benchmark::Initialize(&benchArgc, argv + 1);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double cli = reporter.time("BM_Sqlite3CliReadIds");
    const double refresh = reporter.time("BM_CardCreateAndRefresh");
    const double seek = reporter.time("BM_CardSeekRandomId");
    const double save = reporter.time("BM_CardSaveEditedRow");
    if (cli > 0) {
        std::printf("\nRatios against the sqlite3 command line reading the ID column (%.2f ms):\n",
                    cli);
        std::printf("  card set create + Refresh : %6.3f  (target <= 3)\n", refresh / cli);
        std::printf("  Seek of a random ID       : %6.4f  (%.4f ms, target < 5 ms)\n", seek / cli,
                    seek);
        std::printf("  save of an edited row     : %6.4f  (%.4f ms, target < 5 ms)\n", save / cli,
                    save);
        std::printf(
            "  pages_read above: what the card's set took from the file; a picture "
            "alone is 500 pages or more\n");
    }
    benchmark::Shutdown();
    return 0;
}
