#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <optional>

// The pictures the history remembers: the bytes of every picture replaced
// or removed (a patient deleted with it too), kept once by their SHA-256 in
// a table of their own beside the history, so that a radiograph is never
// lost to a wrong click and can be put back from the history window. Copies
// and restores carry it with the archive.
namespace PastPictures {

inline const QString kTable = QStringLiteral("StoriaImmagini");

// The statement that makes the table where it is missing (a file archive).
QString fileStatement();

// The SHA-256 (hex) a picture's facts ("KIND SIZE SHA256") give; empty when
// they give none.
QString shaOf(const QString& facts);

// Keeps the bytes the patient's picture slot holds now (in the pictures'
// table, or in the row of an older archive), recorded by their facts,
// inside the caller's transaction. True when there is nothing to keep.
bool keep(const QSqlDatabase& db, qint64 patient, const QString& column, const QString& facts,
          QSqlError* failure);

// The bytes kept for a picture's facts; nothing when none are kept (or the
// archive has no such table), or when the bytes kept are not those the facts
// name.
std::optional<QByteArray> bytesOf(const QSqlDatabase& db, const QString& facts);

}  // namespace PastPictures
