// The patient store on a PostgreSQL server at 100,000 patients: the card's
// record set, the search's drop-down and the patient list, each against a
// baseline that runs the same query in the same process through libpq (one
// connection opened once, every row's values copied into memory); the save
// of a row; the time until another chair shows a saved change.
//
//   dentarc_bench_server FILE ADDRESS [google benchmark flags]
//
// ADDRESS is an empty database (postgresql://user@host:port/name, or with
// ?host=SOCKETFOLDER): the archive FILE (see dentarc_gendb) is first copied
// there with the program's own copy to the server, and timed. A database
// that already holds the archive is used as it is.

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "boundcontrols.h"
#include "controls.h"
#include "database.h"
#include "dialect_postgres.h"
#include "form.h"
#include "frmCerca.h"
#include "frmElenco.h"
#include "frmInizio.h"
#include "frmScheda.h"
#include "gridmodel.h"
#include "navigation.h"
#include "platform.h"
#include "ratioreporter.h"
#include "recordset.h"
#include "regional.h"
#include "servercopy.h"
#include "storebench.h"
#include "surnamesearch.h"

namespace {

using namespace StoreBench;

Database* g_db = nullptr;
PGconn* g_raw = nullptr;  // the baselines' own connection
QString g_address;

// The query run through libpq with its values as text ("?" become $1, $2...,
// as the driver does), every value of every row copied into memory.
size_t baselineRead(const QString& sql, const QVariantList& params) {
    QString numbered;
    int n = 0;
    for (const QChar c : sql)
        numbered += c == QLatin1Char('?') ? QStringLiteral("$%1").arg(++n) : QString(c);
    const QByteArray text = numbered.toUtf8();
    std::vector<QByteArray> utf8;
    std::vector<const char*> values;
    for (const QVariant& p : params)
        utf8.push_back(p.toString().toUtf8());
    for (const QByteArray& v : utf8)
        values.push_back(v.constData());
    PGresult* r = PQexecParams(g_raw, text.constData(), int(values.size()), nullptr, values.data(),
                               nullptr, nullptr, 0);
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
        std::fprintf(stderr, "%s\n", PQresultErrorMessage(r));
        std::exit(1);
    }
    std::vector<std::string> texts;
    const int rows = PQntuples(r), columns = PQnfields(r);
    texts.reserve(size_t(rows) * size_t(columns));
    for (int row = 0; row < rows; ++row)
        for (int c = 0; c < columns; ++c)
            texts.emplace_back(PQgetvalue(r, row, c), size_t(PQgetlength(r, row, c)));
    PQclear(r);
    return texts.size();
}

void BM_BaselineReadIds(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(baselineRead("SELECT ID FROM Pazienti ORDER BY ID", {}));
}

void BM_CardCreateAndRefresh(benchmark::State& state) {
    for (auto _ : state) {
        Card card(*g_db);
        card.set.Refresh();
        benchmark::DoNotOptimize(card.set.RecordCount());
    }
}

void BM_CardSaveEditedRow(benchmark::State& state) {
    saveEditedRow(state, *g_db);
}

// The same save with the history's trigger turned off by the owner: what
// the history adds to a save.
void BM_CardSaveWithoutHistory(benchmark::State& state) {
    PQclear(PQexec(g_raw, "ALTER TABLE pazienti DISABLE TRIGGER pazienti_storia"));
    saveEditedRow(state, *g_db);
    PQclear(PQexec(g_raw, "ALTER TABLE pazienti ENABLE TRIGGER pazienti_storia"));
}

void BM_BaselinePrefixQuery(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        const SurnameSearch::Query q =
            SurnameSearch::build(kPrefixes[i++ % 2], Dialect::Engine::PostgreSQL);
        benchmark::DoNotOptimize(baselineRead(q.sql, q.parameters));
    }
}

// The search window's drop-down filled for a two-letter prefix.
void BM_SearchFill(benchmark::State& state) {
    searchFill(state);
}

void BM_BaselineReadIDFirst(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(baselineRead("SELECT * FROM IDFirst ORDER BY ID", {}));
}

// The list window created and shown: every patient read, counted and sorted
// by the surname. Closing it again (100,000 rows let go) is timed apart.
void BM_ListShow(benchmark::State& state) {
    int rows = 0;
    double closing = 0;
    for (auto _ : state) {
        frmElenco* list = forms().show<frmElenco>();
        rows = list->grid->rowCount();
        state.PauseTiming();
        QElapsedTimer closed;
        closed.start();
        forms().unload(list);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        closing += double(closed.nsecsElapsed()) / 1e6;
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
    state.counters["closing_ms"] = closing / double(std::max<int64_t>(1, state.iterations()));
}

// The list's record set alone read again: the rows of the list's query, made
// into the values the windows show, without the list's sorting.
void BM_ListReading(benchmark::State& state) {
    for (auto _ : state) {
        RecordSet set(*g_db, RecordSet::Cursor::Dynaset, "IDFirst");
        set.Refresh();
        benchmark::DoNotOptimize(set.RecordCount());
    }
}

// Another chair saves the telephone of the patient this chair's card shows:
// from the start of its save until the card shows the new number.
void BM_ChangeSeenByOtherChair(benchmark::State& state) {
    frmScheda* card = forms().show<frmScheda>();
    QLineEdit* shown = card->txtFields[5];
    Database other;
    QString error;
    if (!other.open(g_address, &error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    auto chair = std::make_unique<Card>(other);
    chair->set.Refresh();
    chair->set.setIndex("PrimaryKey");
    chair->set.Seek("=", card->Data1->Fields("ID").toString());
    int n = 0;
    for (auto _ : state) {
        const QString phone = QStringLiteral("06 %1").arg(1000000 + ++n);
        chair->boxes[4]->setText(phone);
        if (!chair->set.UpdateRecord()) {
            state.SkipWithError("the other chair's save failed");
            break;
        }
        QElapsedTimer waited;
        waited.start();
        while (shown->text() != phone && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        if (shown->text() != phone) {
            state.SkipWithError("the card never showed the change");
            break;
        }
    }
    chair.reset();
    forms().unload(card);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

BENCHMARK(BM_BaselineReadIds)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_CardCreateAndRefresh)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_CardSaveEditedRow)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_CardSaveWithoutHistory)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BaselinePrefixQuery)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SearchFill)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BaselineReadIDFirst)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ListShow)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ListReading)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ChangeSeenByOtherChair)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

// The libpq connection string of an address (the password, when needed,
// comes from the password file as for the program).
std::string conninfo(const ServerAddress& a) {
    auto quoted = [](const QString& v) {
        QString s = v;
        s.replace(QLatin1String("\\"), QLatin1String("\\\\"));
        s.replace(QLatin1String("'"), QLatin1String("\\'"));
        return QLatin1Char('\'') + s + QLatin1Char('\'');
    };
    return QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 sslmode=%5")
        .arg(quoted(a.host))
        .arg(a.port)
        .arg(quoted(a.database), quoted(a.user), quoted(a.sslmode))
        .toStdString();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: dentarc_bench_server FILE ADDRESS [benchmark flags]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    SilentPlatform silent;
    setPlatform(&silent);
    Regional::applyItalian();
    const QString file = QString::fromLocal8Bit(argv[1]);
    g_address = QString::fromLocal8Bit(argv[2]);
    QString refusal;
    const std::optional<ServerAddress> server = ServerAddress::parse(g_address, &refusal);
    if (!server || !refusal.isEmpty()) {
        std::fprintf(stderr, "not a server's address: %s\n", argv[2]);
        return 2;
    }
    g_raw = PQconnectdb(conninfo(*server).c_str());
    if (PQstatus(g_raw) != CONNECTION_OK) {
        std::fprintf(stderr, "%s\n", PQerrorMessage(g_raw));
        return 1;
    }
    PGresult* tables = PQexec(g_raw,
                              "SELECT count(*) FROM information_schema.tables "
                              "WHERE table_schema = 'public'");
    const bool empty =
        PQresultStatus(tables) == PGRES_TUPLES_OK && QByteArray(PQgetvalue(tables, 0, 0)) == "0";
    PQclear(tables);
    if (empty) {
        QElapsedTimer copying;
        copying.start();
        const ServerCopy::Result copied = ServerCopy::copy(file, g_address, nullptr);
        if (!copied.ok) {
            std::fprintf(stderr, "%s\n", qPrintable(copied.message));
            return 1;
        }
        std::printf("Copied %lld patients and %lld pictures to the server in %.1f s\n",
                    copied.patients, copied.pictures, copying.elapsed() / 1000.0);
        PQclear(PQexec(g_raw, "ANALYZE"));
    }
    Database db;
    QString error;
    if (!db.open(g_address, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    g_db = &db;
    Database::setCurrent(&db);
    ShellNavigator::install();
    argv[2] = argv[0];
    int benchArgc = argc - 2;
    benchmark::Initialize(&benchArgc, argv + 2);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nAgainst the same queries through libpq in this process, in this run:\n");
    ratio(reporter, "card set create + Refresh", "BM_CardCreateAndRefresh", "BM_BaselineReadIds",
          "<= 3 x");
    ratio(reporter, "search drop-down, two letters", "BM_SearchFill", "BM_BaselinePrefixQuery",
          "<= 3 x");
    ratio(reporter, "list window shown, all rows", "BM_ListShow", "BM_BaselineReadIDFirst",
          "<= 3 x");
    ratio(reporter, "list's rows read, not sorted", "BM_ListReading", "BM_BaselineReadIDFirst",
          "(part of the above)");
    ratio(reporter, "save with its history entry", "BM_CardSaveEditedRow",
          "BM_CardSaveWithoutHistory", "<= 2 x");
    historyBytes(g_db->connection());
    std::printf("Absolute:\n");
    std::printf("  %-34s %8.3f ms  (target < 10 ms)\n", "save of an edited row",
                reporter.time("BM_CardSaveEditedRow"));
    std::printf("  %-34s %8.3f ms  (target < 1000 ms)\n", "a save seen by another chair",
                reporter.time("BM_ChangeSeenByOtherChair"));
    forms().unloadAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    benchmark::Shutdown();
    PQfinish(g_raw);
    Database::setCurrent(nullptr);
    return 0;
}
