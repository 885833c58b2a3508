/*
 * Lets the user describe a PostgreSQL database in a few boxes and choose between it and this
 * computer's own file. address() turns the boxes into one connection URL, from which testing,
 * choosing, copying and restoring start. Nothing here switches the open archive: a choice is only
 * written to LocalSettings. Copying and restoring ask first, then see to the password, do the work
 * and end in offerToUse, which may store the new address.
 */
#include "frmArchivioCondiviso.h"

#include <QCheckBox>
#include <QDir>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QUrlQuery>

#include "database.h"
#include "design.h"
#include "dialect_postgres.h"
#include "form.h"
#include "localsettings.h"
#include "platform.h"
#include "serverbackup.h"
#include "servercopy.h"
#include "serverpassword.h"
#include "serverroles.h"
#include "vb.h"

namespace {

// The constructor fetches the controls by the names in this table, so a name changed here must
// change there too. The letter after each & is a keyboard shortcut, and each button has its own:
// P, U, q, l, R, m and C.
const std::vector<Design::Control>& design() {
    using namespace Design;
    using K = Kind;
    static const std::vector<Control> rows = {
        {K::Label, "lblServer", -1, 240, 240, 1800, 255, "Server:"},
        {K::Text, "txtServer", -1, 2160, 210, 3600, 285, nullptr, nullptr, nullptr, 0, 255},
        {K::Label, "lblPorta", -1, 240, 660, 1800, 255, "Porta:"},
        {K::Text, "txtPorta", -1, 2160, 630, 900, 285, nullptr, nullptr, nullptr, 0, 5},
        {K::Label, "lblDatabase", -1, 240, 1080, 1800, 255, "Database:"},
        {K::Text, "txtDatabase", -1, 2160, 1050, 3600, 285, nullptr, nullptr, nullptr, 0, 63},
        {K::Label, "lblUtente", -1, 240, 1500, 1800, 255, "Utente:"},
        {K::Text, "txtUtente", -1, 2160, 1470, 3600, 285, nullptr, nullptr, nullptr, 0, 63},
        {K::Check, "chkCifrata", -1, 240, 1920, 5520, 255,
         "Solo con un collegamento cifrato (TLS)"},
        {K::Label, "lblPassword", -1, 240, 2280, 5520, 495,
         "La password non viene mai conservata: la dà il file ~/.pgpass dell'utente del "
         "computer, oppure viene chiesta quando serve.",
         nullptr, nullptr, Wrap},
        {K::Label, "lblEsito", -1, 240, 2880, 5520, 735, nullptr, nullptr, nullptr, Wrap},
        {K::Button, "cmdProva", -1, 240, 3720, 2640, 375, "&Prova il collegamento"},
        {K::Button, "cmdUsa", -1, 3120, 3720, 2640, 375, "&Usa questo archivio"},
        {K::Button, "cmdLocale", -1, 240, 4200, 2640, 375, "Archivio di &questo computer"},
        {K::Button, "cmdCopia", -1, 240, 4680, 5520, 375, "Copia l'archivio &locale sul server..."},
        {K::Button, "cmdRipristina", -1, 240, 5160, 5520, 375,
         "&Ripristina una copia in questo database..."},
        {K::Button, "cmdUtenti", -1, 240, 5640, 5520, 375, "Per&messi per più utenti..."},
        {K::Button, "cmdChiudi", -1, 3120, 4200, 2640, 375, "&Chiudi"},
    };
    return rows;
}

}  // namespace

frmArchivioCondiviso::frmArchivioCondiviso() {
    setWindowTitle(QStringLiteral("Archivio condiviso"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    Design::Controls c;
    Design::build(surface(), nullptr, design(), c);
    txtServer = c.get<QLineEdit>("txtServer");
    txtPorta = c.get<QLineEdit>("txtPorta");
    txtDatabase = c.get<QLineEdit>("txtDatabase");
    txtUtente = c.get<QLineEdit>("txtUtente");
    chkCifrata = c.get<QCheckBox>("chkCifrata");
    lblEsito = c.get<QLabel>("lblEsito");
    cmdProva = c.get<QPushButton>("cmdProva");
    cmdUsa = c.get<QPushButton>("cmdUsa");
    cmdLocale = c.get<QPushButton>("cmdLocale");
    cmdCopia = c.get<QPushButton>("cmdCopia");
    cmdRipristina = c.get<QPushButton>("cmdRipristina");
    cmdUtenti = c.get<QPushButton>("cmdUtenti");
    cmdChiudi = c.get<QPushButton>("cmdChiudi");
    txtPorta->setValidator(new QIntValidator(1, 65535, txtPorta));
    // Measured once the controls are built. The width leaves out the gap on the left, so the
    // margin is added twice; bottom() already counts from the top of the surface, so there it is
    // added once. The form takes its own size last, from the fitted surface.
    QRect used = surface()->childrenRect();
    surface()->setFixedSize(used.width() + 2 * Vb::px(240), used.bottom() + Vb::px(240));
    setFixedSize(sizeHint());
    connect(cmdProva, &QPushButton::clicked, this, &frmArchivioCondiviso::testConnection);
    connect(cmdUsa, &QPushButton::clicked, this, &frmArchivioCondiviso::useServer);
    connect(cmdLocale, &QPushButton::clicked, this, &frmArchivioCondiviso::useLocal);
    connect(cmdCopia, &QPushButton::clicked, this, &frmArchivioCondiviso::copyLocalArchive);
    connect(cmdRipristina, &QPushButton::clicked, this, &frmArchivioCondiviso::restoreCopy);
    connect(cmdUtenti, &QPushButton::clicked, this, &frmArchivioCondiviso::showRoles);
    connect(cmdChiudi, &QPushButton::clicked, this, &Form::close);
}

// Only the database name is handed over; the server, port and user boxes have no effect on the
// text.
void frmArchivioCondiviso::showRoles() {
    platform().MsgBox(ServerRoles::instructions(txtDatabase->text().trimmed()), Mb::Information,
                      QStringLiteral("Archivio condiviso"));
}

// The boxes show the archive chosen, or a server's usual values.
void frmArchivioCondiviso::Load() {
    // The archive in use (also one given on the command line), else the
    // one chosen for the next start.
    const Database* db = Database::current();
    // An open server archive wins over the stored setting. If the result does not parse as a
    // server address, the boxes get the default host and port, the name dentarc and the login name
    // from USER.
    const QString inUse =
        db && db->isOpen() && db->isServer() ? db->path() : LocalSettings::archivePath();
    QString refusal;
    const auto chosen = ServerAddress::parse(inUse, &refusal);
    const ServerAddress a = chosen.value_or(ServerAddress{});
    txtServer->setText(a.host);
    txtPorta->setText(QString::number(a.port));
    txtDatabase->setText(chosen ? a.database : QStringLiteral("dentarc"));
    txtUtente->setText(chosen ? a.user : qEnvironmentVariable("USER"));
    // The box has two states but sslmode has more, so a verifying mode is remembered: verify-full
    // ticks the box and is written back as verify-full. With any other mode, ticking the box asks
    // for require.
    m_encryption =
        a.sslmode.startsWith(QLatin1String("verify")) ? a.sslmode : QStringLiteral("require");
    chkCifrata->setChecked(a.sslmode.startsWith(QLatin1String("verify")) ||
                           a.sslmode == QLatin1String("require"));
    lblEsito->setText(chosen ? QStringLiteral("In uso: archivio condiviso.")
                             : QStringLiteral("In uso: l'archivio di questo computer."));
    centerOnScreen();
}

// Puts the trimmed boxes together as a URL that carries the user name but no password. An sslmode
// is added only when the box is ticked; otherwise the address says nothing about encryption.
QString frmArchivioCondiviso::address() const {
    QUrl url;
    url.setScheme(QStringLiteral("postgresql"));
    url.setUserName(txtUtente->text().trimmed());
    const QString host = txtServer->text().trimmed();
    QUrlQuery options;
    // PostgreSQL takes a host that starts with a slash as the directory of a local socket. A path
    // cannot stand in the host part of a URL, so /var/run/postgresql goes into the query as the
    // host option, and no port is written.
    if (host.startsWith(QLatin1Char('/'))) {
        url.setHost(QString());
        options.addQueryItem(QStringLiteral("host"), host);
    } else {
        url.setHost(host);
        // An empty box or a zero gives 0 from toInt and falls back to 5432, PostgreSQL's usual
        // port. The validator does not rule this out, since it lets the box be empty while the
        // user types.
        url.setPort(txtPorta->text().toInt() > 0 ? txtPorta->text().toInt() : 5432);
    }
    url.setPath(QLatin1Char('/') + txtDatabase->text().trimmed());
    if (chkCifrata->isChecked())
        options.addQueryItem(QStringLiteral("sslmode"), m_encryption);
    url.setQuery(options);
    QString text = url.toString();
    // An empty host keeps its two slashes: postgresql://user@/database.
    if (host.startsWith(QLatin1Char('/')) && !text.startsWith(QLatin1String("postgresql://")))
        text.replace(QStringLiteral("postgresql:"), QStringLiteral("postgresql://"));
    return text;
}

// Reports only: whatever the probe finds, the stored choice stays as it is.
void frmArchivioCondiviso::testConnection() {
    QString said;
    const bool ok = ServerPassword::probe(address(), &said);
    Design::setText(lblEsito, said);
    platform().MsgBox(said, ok ? Mb::Information : Mb::Exclamation,
                      QStringLiteral("Archivio condiviso"));
}

void frmArchivioCondiviso::useServer() {
    QString said;
    // The probe comes before anything is stored, so a failure leaves the setting as it was.
    if (!ServerPassword::probe(address(), &said)) {
        Design::setText(lblEsito, said);
        platform().MsgBox(said + QStringLiteral("\n\nL'archivio in uso non è cambiato."),
                          Mb::Exclamation, QStringLiteral("Archivio condiviso"));
        return;
    }
    LocalSettings::setArchivePath(address());
    const QString text =
        said + QStringLiteral("\n\nDal prossimo avvio questo computer userà l'archivio condiviso.");
    Design::setText(lblEsito, said);
    platform().MsgBox(text, Mb::Information, QStringLiteral("Archivio condiviso"));
}

void frmArchivioCondiviso::useLocal() {
    // An empty path stands for the computer's own archive: localArchivePath then falls through to
    // the default file.
    LocalSettings::setArchivePath(QString());
    Design::setText(lblEsito, QStringLiteral("Dal prossimo avvio: l'archivio di questo computer."));
    platform().MsgBox(
        QStringLiteral("Dal prossimo avvio questo computer userà il proprio archivio (%1).")
            .arg(Database::defaultPath()),
        Mb::Information, QStringLiteral("Archivio condiviso"));
}

// Tries the open archive if it is not on a server, then the stored path if it is set and does not
// parse as a server address, then the default path. With a server both in use and stored, the
// first two steps give nothing and the default file is returned.
QString frmArchivioCondiviso::localArchivePath() {
    const Database* db = Database::current();
    if (db && db->isOpen() && !db->isServer())
        return db->path();
    const QString set = LocalSettings::archivePath();
    QString refusal;
    if (!set.isEmpty() && !ServerAddress::parse(set, &refusal))
        return set;
    return Database::defaultPath();
}

void frmArchivioCondiviso::copyLocalArchive() {
    const QString title = QStringLiteral("Archivio condiviso");
    const QString local = localArchivePath();
    // Taken once, so that the question, the password, the copy and the later offer all concern the
    // same address.
    const QString target = address();
    if (platform().MsgBox(
            QStringLiteral("Copiare l'archivio di questo computer (%1) nel database \"%2\" del "
                           "server?\n\nIl database deve essere vuoto. Prima vengono salvati i "
                           "dati scritti nelle finestre aperte; l'archivio di questo computer "
                           "non viene modificato.")
                .arg(QDir::toNativeSeparators(local), target),
            Mb::YesNo + Mb::Question + Mb::DefaultButton2, title) != Mb::Yes)
        return;
    // Saving comes first, so that what the open windows hold can be part of the copy. If it fails,
    // the password step is skipped and nothing is copied.
    if (!forms().saveAll() || !ServerPassword::ensure(target))
        return;
    const QString step = QStringLiteral("Copia dell'archivio sul server in corso...");
    const ServerCopy::Result result = ServerCopy::copy(
        local, target,
        [&step](qint64 done, qint64 total) { platform().progress(step, done, total); });
    // Reports the step as finished, 1 of 1, whether the copy succeeded or stopped early.
    platform().progress(step, 1, 1);
    Design::setText(lblEsito, result.message);
    offerToUse(result.ok, result.message, target);
}

// After an archive was made on the server: the user may choose it.
void frmArchivioCondiviso::offerToUse(bool made, const QString& said, const QString& target) {
    const QString title = QStringLiteral("Archivio condiviso");
    // A failed copy or restore ends here, with the stored choice unchanged.
    if (!made) {
        platform().MsgBox(said, Mb::Exclamation, title);
        return;
    }
    if (platform().MsgBox(said + QStringLiteral("\n\nUsare questo archivio condiviso da questo "
                                                "computer dal prossimo avvio?"),
                          Mb::YesNo + Mb::Question, title) == Mb::Yes) {
        LocalSettings::setArchivePath(target);
        Design::setText(lblEsito, QStringLiteral("Dal prossimo avvio: l'archivio condiviso."));
    }
}

void frmArchivioCondiviso::restoreCopy() {
    const QString title = QStringLiteral("Archivio condiviso");
    const std::optional<QString> copy = platform().ShowOpen(
        this, QStringLiteral("Copia dell'archivio condiviso|*.dump|Tutti i file|*.*"),
        QStringLiteral("Ripristina una copia"));
    if (!copy || copy->isEmpty())
        return;
    const QString target = address();
    // The second button, No, is the default, so pressing Enter at once restores nothing. The
    // password is seen to only after a Yes, because || stops at the first condition that is true.
    if (platform().MsgBox(QStringLiteral("Ripristinare la copia \"%1\" nel database \"%2\" del "
                                         "server?\n\nIl database deve essere vuoto; nessun altro "
                                         "archivio viene modificato.")
                              .arg(QDir::toNativeSeparators(*copy), target),
                          Mb::YesNo + Mb::Exclamation + Mb::DefaultButton2,
                          QStringLiteral("Attenzione!")) != Mb::Yes ||
        !ServerPassword::ensure(target))
        return;
    QString said;
    // The callback passes the elapsed time to the platform and returns its answer to restore. The
    // text left in said is shown on success and on failure alike.
    const bool ok = ServerBackup::restore(*copy, target, &said, [](qint64 elapsed) {
        return platform().waitCancellable(QStringLiteral("Ripristino della copia in corso..."),
                                          elapsed);
    });
    Design::setText(lblEsito, said);
    offerToUse(ok, said, target);
}
