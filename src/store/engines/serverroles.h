#pragma once

#include <QString>
#include <QStringList>

// The roles of a practice on a shared archive: an owner that creates the
// archive, and a group role holding the rights every chair needs, of which
// each person's or chair's login role is a member.
namespace ServerRoles {

// A role's name as a statement writes it, in double quotes.
QString quoted(const QString& name);

// Run once by the server's administrator: the owner, the database, the
// group and one member (passwords to be chosen replace the placeholders).
QStringList administratorStatements(const QString& database, const QString& owner,
                                    const QString& group, const QString& member);
// Run by the owner after Dentarc first started with it and created the
// archive: the group's rights on every table and counter of the archive.
QStringList ownerStatements(const QString& group);
// Both, as a technician reads them, for the database `database`.
QString instructions(const QString& database);

}  // namespace ServerRoles
