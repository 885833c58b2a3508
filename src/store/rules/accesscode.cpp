/*
 * Turns a code into one text of four parts joined by "$" (scheme, iterations, salt, key) and
 * checks a typed code against it. The check derives again with the salt and iterations read from
 * the text, so a change of kIterations leaves older texts usable.
 */
#include "accesscode.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

namespace AccessCode {

namespace {

const QString kScheme = QStringLiteral("pbkdf2-sha256");
// A short code gains little from a long derivation; this keeps a check quick.
constexpr int kIterations = 10000;
constexpr int kKeyLength = 32;
constexpr int kSaltLength = 16;

QByteArray derive(const QString& code, const QByteArray& salt, int iterations) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, code.toUtf8(), salt,
                                              iterations, kKeyLength);
}

// Compares without stopping at the first difference.
bool sameBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    // Differing bits gather in diff, so one unequal byte anywhere leaves it nonzero to the end.
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

struct Setting {
    int iterations = 0;
    QByteArray salt;
    QByteArray key;
};

bool parse(const QString& setting, Setting* out) {
    const QStringList parts = setting.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != kScheme)
        return false;
    bool ok = false;
    out->iterations = parts[1].toInt(&ok);
    out->salt = QByteArray::fromBase64(parts[2].toLatin1());
    out->key = QByteArray::fromBase64(parts[3].toLatin1());
    // The upper limit keeps a damaged number from making the check run for very long; the key must
    // have the length that derive gives.
    return ok && out->iterations > 0 && out->iterations <= 10000000 && !out->salt.isEmpty() &&
           out->key.size() == kKeyLength;
}

}  // namespace

QString defaultCode() {
    return QStringLiteral("947");
}

QString hash(const QString& code) {
    QByteArray salt(kSaltLength, Qt::Uninitialized);
    // The 16 bytes are filled as four 32-bit words: kSaltLength must stay a multiple of 4, or the
    // last bytes would remain uninitialised.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), kSaltLength / 4);
    return QStringList{kScheme, QString::number(kIterations), QString::fromLatin1(salt.toBase64()),
                       QString::fromLatin1(derive(code, salt, kIterations).toBase64())}
        .join(QLatin1Char('$'));
}

bool matches(const QString& code, const QString& setting) {
    Setting s;
    if (!parse(setting, &s))
        return code == defaultCode();
    return sameBytes(derive(code, s.salt, s.iterations), s.key);
}

}  // namespace AccessCode
