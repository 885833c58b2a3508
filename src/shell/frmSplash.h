#pragma once

#include "form.h"

class QFrame;
class QLabel;
class QTimer;

// The splash window: version text for 5000 ms, or until a character key or a
// click on the free area of its frame; then the main menu.
class frmSplash : public Form {
    Q_OBJECT
public:
    frmSplash();

    void Load() override;
    bool remembersPlace() const override { return false; }

    QTimer* Timer1;
    QFrame* Frame1;
    QLabel* lblProductName;
    QLabel* lblCompanyProduct;
    QLabel* Label4;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* lblVersion;
    QLabel* lblPlatform;
    QLabel* lblCopyright;
    QLabel* lblWarning;
    QLabel* imgLogo;

    static QString versionText();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void handOver();
    bool m_handedOver = false;
};
