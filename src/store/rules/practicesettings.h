#pragma once

#include <QObject>
#include <QString>

// The practice's settings that windows other than the letterhead window use:
// the conversion coefficient of the measurements (as its box shows it, in
// the regional format) and the payment notes' code (its hash). The
// letterhead window shows them from the settings row and writes them back;
// the measurement window and the chart read and set them here, never in
// that window's controls.
class PracticeSettings : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    QString coefficient() const { return m_coefficient; }
    void setCoefficient(const QString& text) {
        if (text == m_coefficient)
            return;
        m_coefficient = text;
        emit coefficientChanged(text);
    }

    QString accessCode() const { return m_accessCode; }
    void setAccessCode(const QString& hash) { m_accessCode = hash; }

signals:
    void coefficientChanged(const QString& text);

private:
    QString m_coefficient;
    QString m_accessCode;
};
