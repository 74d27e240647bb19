#pragma once
// The About box: the product's name and installed version, the operating system's name and
// version, and a "Contact Support" link to the support address of the product settings.

#include "ui/Look.h"

class QLabel;

class CAboutDlg : public CProgramDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    void OnContactSupport();
    // ": " and the version of the product settings, or the program's own when none is set.
    static QString ProductVersionText();
    // The system's name, or "Error" when it cannot be told.
    static QString GetOsName();
    // ": " and the kernel's release as the system gives it.
    static QString OsVersionText(const QString& kernelVersion);

    QLabel* m_pVersion = nullptr;
    QLabel* m_pOsName = nullptr;
    QLabel* m_pOsVersion = nullptr;
    QLabel* m_pSupportLink = nullptr;
    QPushButton* m_btnClose = nullptr;
    int m_bSupportVisited = 0;

private:
    void PaintSupportLink();
};
