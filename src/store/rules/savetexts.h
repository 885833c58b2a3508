#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

// What the record sets tell the user, in Italian, when a save or a move
// cannot be made as asked.
namespace SaveTexts {

// A value as a line of a message holds it: one line, not too long.
QString inLine(const QString& value);
// A field as messages name it: its caption without the colon.
QString fieldName(const QString& caption);
// The server of a shared archive does not answer; `saving` tells that the
// window's typed values were not written.
QString serverLost(bool saving);
// Another chair saved the row since this window read it: each field typed
// here (`captions`) with the value typed here and the one saved there.
QString changedElsewhere(const QStringList& captions, const QVariantList& here,
                         const QVariantList& there, const QStringList& pictures = {});
// The two sides of a picture changed here and saved by another chair.
QString pictureHere();
QString pictureThere();
// The question of a refused save, asked field by field.
QString chooseEachField();
// Another chair saved the patient whose values are being typed here.
QString otherChairSaving();
// The row was deleted by another window of this program, or else by
// another program.
QString rowGone(bool byThisProgram, bool byChair = false);
// A patient chosen in a list that was deleted since the list was read.
QString patientGone(qint64 id, bool byThisProgram, bool byChair = false);
// Another chair deleted the patient a window shows.
QString deletedByChair(qint64 id);
// Values typed where the window stands on no patient.
QString noRow();
QString cancelled();
QString settingsRow();
QString noCurrentRow();
QString noKey();
QString badSeek();
QString badBookmark();

}  // namespace SaveTexts
