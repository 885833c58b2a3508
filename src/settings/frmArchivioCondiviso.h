#pragma once

#include "form.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The archive this workstation uses: a PostgreSQL server that the chairs of
// the practice share (host, port, database, user, and whether the connection
// must be encrypted), tried before it is chosen, or the computer's own file.
// The choice is this computer's (its settings) and takes effect at the next
// start; no password is ever kept: the server's password file gives it.
class frmArchivioCondiviso : public Form {
    Q_OBJECT
public:
    frmArchivioCondiviso();
    void Load() override;

    // The address the boxes describe.
    QString address() const;
    // "Prova il collegamento": says what is at the address.
    void testConnection();
    // "Usa questo archivio": kept for the next start.
    void useServer();
    // "Usa l'archivio di questo computer".
    void useLocal();
    // "Copia l'archivio locale sul server…": the file of this computer into
    // the empty database the boxes describe, then, when the user says so,
    // that archive for the next start.
    void copyLocalArchive();
    // "Ripristina una copia in questo database…": a copy made with pg_dump
    // into the empty database the boxes describe, after the user confirms;
    // then, when the user says so, that archive for the next start.
    void restoreCopy();
    // "Permessi per più utenti...": the statements that give a practice's
    // roles their rights.
    void showRoles();
    // The archive file of this computer: the one in use, or the one set.
    static QString localArchivePath();

    QLineEdit* txtServer;
    QLineEdit* txtPorta;
    QLineEdit* txtDatabase;
    QLineEdit* txtUtente;
    QCheckBox* chkCifrata;
    QLabel* lblEsito;
    QPushButton* cmdProva;
    QPushButton* cmdUsa;
    QPushButton* cmdLocale;
    QPushButton* cmdCopia;
    QPushButton* cmdRipristina;
    QPushButton* cmdUtenti;
    QPushButton* cmdChiudi;

private:
    void offerToUse(bool made, const QString& said, const QString& target);

    // The encryption asked when the box is ticked: as the address in use
    // says (checking the server's certificate), or simply required.
    QString m_encryption = QStringLiteral("require");
};
