#pragma once

// The pieces the benchmarks of the store share, on a file or on a server:
// a card's record set with its boxes, the search's drop-down filled, the
// save of an edited row, and the ratio of a benchmark to its baseline.

#include <benchmark/benchmark.h>

#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QWidget>
#include <cstdio>
#include <vector>

#include "boundcontrols.h"
#include "controls.h"
#include "database.h"
#include "dialect.h"
#include "form.h"
#include "frmCerca.h"
#include "ratioreporter.h"
#include "recordset.h"

namespace StoreBench {

// Two prefixes taken in turn, so that no reading is served from an earlier
// identical one.
inline const QString kPrefixes[] = {QStringLiteral("Ro"), QStringLiteral("Ma")};

inline const char* const kCardColumns[] = {"ID",        "cognome",        "Nome",
                                           "IndirIZZO", "Telefono",       "Data di nascita",
                                           "Data RX",   "Data tracciato", "Operatore"};

// A record set on the patients with a box bound to each of the card's
// columns (boxes[4] is the telephone, boxes[8] the operator).
struct Card {
    explicit Card(Database& db) : set(db, RecordSet::Cursor::Table, "Pazienti") {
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

// The save of an edited row in the middle of the archive.
inline void saveEditedRow(benchmark::State& state, Database& db) {
    Card card(db);
    card.set.Refresh();
    card.set.setIndex("PrimaryKey");
    card.set.Seek("=", QString::number(card.set.RecordCount() / 2));
    int n = 0;
    for (auto _ : state) {
        card.boxes[8]->setText(QStringLiteral("Dott. %1").arg(++n));
        if (!card.set.UpdateRecord())
            state.SkipWithError("the save failed");
    }
}

// The search window's drop-down filled for a two-letter prefix, as opening
// the list does.
inline void searchFill(benchmark::State& state) {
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

// Both benchmarks are reported in the same unit.
// What an entry of the history takes in the archive, against the values it
// holds.
inline void historyBytes(const QSqlDatabase& db) {
    QSqlQuery q(db);
    const bool server = Dialect::engineOf(db) == Dialect::Engine::PostgreSQL;
    if (!q.exec(server ? QStringLiteral("SELECT pg_total_relation_size('storia'), count(*), "
                                        "sum(coalesce(octet_length(prima), 0) + "
                                        "coalesce(octet_length(dopo), 0)) FROM storia")
                       : QStringLiteral("SELECT (SELECT sum(pgsize) FROM dbstat WHERE name IN "
                                        "('Storia', 'StoriaPaziente')), count(*), "
                                        "sum(coalesce(length(CAST(Prima AS BLOB)), 0) + "
                                        "coalesce(length(CAST(Dopo AS BLOB)), 0)) FROM Storia")) ||
        !q.next() || q.value(1).toLongLong() == 0)
        return;
    const double n = q.value(1).toDouble();
    std::printf(
        "  %-34s %6.0f B    (%.0f B of values; %.0f entries; target: the values and a "
        "fixed overhead)\n",
        "history, bytes per entry", q.value(0).toDouble() / n, q.value(2).toDouble() / n, n);
}

inline void ratio(const RatioReporter& r, const char* what, const char* name, const char* baseline,
                  const char* target, const char* unit = "ms") {
    const double t = r.time(name), b = r.time(baseline);
    if (b > 0)
        std::printf("  %-34s %6.2f x  (%8.2f %s against %8.2f %s; target %s)\n", what, t / b, t,
                    unit, b, unit, target);
}

}  // namespace StoreBench
