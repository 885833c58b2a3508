#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

// What the record sets tell the user, in Italian, when a save or a move
// cannot be made as asked.
namespace SaveTexts {

// The server of a shared archive does not answer; `saving` tells that the
// window's typed values were not written.
QString serverLost(bool saving);
// Another chair saved the row since this window read it: each field typed
// here (`captions`) with the value typed here and the one saved there.
QString changedElsewhere(const QStringList& captions, const QVariantList& here,
                         const QVariantList& there, const QStringList& pictures = {});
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
