#pragma once

#include <QSqlError>

// What failed (a query, a connection) says why into `failure`, and the step
// fails: `return failedWith(q, failure);`.
template <typename Failed>
bool failedWith(const Failed& failed, QSqlError* failure) {
    *failure = failed.lastError();
    return false;
}
