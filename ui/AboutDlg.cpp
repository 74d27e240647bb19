/*
 * Builds the About box: a blue picture band on the left and, on the right, the product name, a
 * grid of version and system facts, a support link and a Close button. The constructor lays
 * everything out first and then fills the value labels from the static text helpers, so those
 * helpers can be called on their own without a dialog. Clicking the link opens the support address
 * from the product settings and repaints the link in its visited colour.
 */
#include "ui/AboutDlg.h"

#include "jobs/JobServices.h"
#include "platform/Settings.h"
#include "ui/MessageDialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSysInfo>
#include <QVBoxLayout>

namespace {

// The scale multiplies the inherited point size: 1.4 for the product name, 1.0 for section heads.
QLabel* Heading(QWidget* parent, const QString& text, qreal scale)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    return label;
}

} // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : CProgramDialog(parent)
{
    setWindowTitle(QStringLiteral("About"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The side band: the product's picture on the window bars' blue.
    auto* side = new QLabel(this);
    side->setObjectName(QStringLiteral("picture"));
    side->setAutoFillBackground(true);
    QPalette sidePalette = side->palette();
    sidePalette.setColor(QPalette::Window, look::kDarkBlue);
    side->setPalette(sidePalette);
    side->setPixmap(look::Picture(QStringLiteral("main"), look::DluX(this, 70)));
    side->setAlignment(Qt::AlignCenter);
    side->setFixedWidth(look::DluX(this, 140));
    outer->addWidget(side);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(look::DluX(this, 27), look::DluY(this, 16), look::DluX(this, 12), look::DluY(this, 6));
    body->setSpacing(look::DluY(this, 4));
    body->addWidget(Heading(this, strings::kProductName, 1.4));
    body->addSpacing(look::DluY(this, 16));

    auto* facts = new QGridLayout;
    facts->setHorizontalSpacing(look::DluX(this, 10));
    facts->setVerticalSpacing(look::DluY(this, 4));
    facts->setColumnMinimumWidth(0, look::DluX(this, 70));
    facts->setColumnStretch(1, 1);
    int row = 0;
    // Both lambdas share the row counter, so call order sets grid order: section 0, version 1, gap
    // 2, section 3, system name 4, system version 5.
    auto section = [&](const QString& title) {
        facts->addWidget(Heading(this, title, 1.0), row, 0);
        facts->addWidget(look::MakeRule(this), row, 1, Qt::AlignVCenter);
        ++row;
    };
    // The new label is written into the member passed by reference, which fills m_pVersion and the
    // others.
    auto fact = [&](const QString& label, QLabel*& value) {
        facts->addWidget(new QLabel(label, this), row, 0);
        value = new QLabel(this);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setWordWrap(true);
        facts->addWidget(value, row, 1);
        ++row;
    };
    section(QStringLiteral("Product Information"));
    fact(QStringLiteral("Version"), m_pVersion);
    // An empty row with a minimum height stands as the gap between the sections.
    facts->setRowMinimumHeight(row++, look::DluY(this, 14));
    section(QStringLiteral("System Information"));
    fact(QStringLiteral("O. S."), m_pOsName);
    fact(QStringLiteral("Version"), m_pOsVersion);
    body->addLayout(facts);
    body->addSpacing(look::DluY(this, 12));

    m_pSupportLink = new QLabel(this);
    m_pSupportLink->setObjectName(QStringLiteral("supportLink"));
    m_pSupportLink->setCursor(Qt::PointingHandCursor);
    // Any link activated in the label calls OnContactSupport; the href itself is ignored.
    connect(m_pSupportLink, &QLabel::linkActivated, this, [this] { OnContactSupport(); });
    body->addWidget(m_pSupportLink, 0, Qt::AlignLeft);
    body->addStretch(1);

    m_btnClose = new QPushButton(QStringLiteral("Close"), this);
    look::StyleButton(m_btnClose, look::ButtonKind::Plain);
    // Close is both default and escape button, so Enter and Esc both end the dialog with IDOK.
    SetDefaultButton(m_btnClose);
    SetEscapeButton(m_btnClose);
    connect(m_btnClose, &QPushButton::clicked, this, [this] { done(IDOK); });
    body->addWidget(m_btnClose, 0, Qt::AlignRight);
    outer->addLayout(body, 1);

    // Filled only now, because the value labels exist only once the fact lambda has run.
    m_pVersion->setText(ProductVersionText());
    m_pOsName->setText(QStringLiteral(": ") + GetOsName());
    m_pOsVersion->setText(OsVersionText(QSysInfo::kernelVersion()));
    PaintSupportLink();
    setMinimumSize(look::DluX(this, 385), look::DluY(this, 210));
    // A long system name widens the box rather than being cut.
    adjustSize();
}

QString CAboutDlg::ProductVersionText()
{
    // The installed version of the product settings, else the program's own.
    const QString version = platform::ProductSettings::Value(platform::kSettingVersion).trimmed();
    // A setting of " 7.2 " gives ": 7.2"; an empty or all-blank one gives ": " and the program's
    // own version.
    return QStringLiteral(": ") + (version.isEmpty() ? strings::kProductVersion : version);
}

QString CAboutDlg::GetOsName()
{
    const QString name = QSysInfo::prettyProductName();
    // An empty name gives "Error".
    return name.isEmpty() ? QStringLiteral("Error") : name;
}

QString CAboutDlg::OsVersionText(const QString& kernelVersion)
{
    // The kernel's release as the system names it ("6.18.44", "6.8.0-45-generic").
    const QString release = kernelVersion.trimmed();
    // A blank kernel string, such as "  ", gives ": Error".
    return QStringLiteral(": ") + (release.isEmpty() ? QStringLiteral("Error") : release);
}

void CAboutDlg::OnContactSupport()
{
    // The flag is set before the repaint so the link turns purple.
    m_bSupportVisited = 1;
    Shell()->Open(platform::ProductSettings::Value(platform::kSettingSupportLink));
    PaintSupportLink();
}

void CAboutDlg::PaintSupportLink()
{
    // Always underlined; blue until clicked, purple after.
    const QString colour = m_bSupportVisited ? QStringLiteral("#800080") : QStringLiteral("#0000ff");
    // The href only triggers linkActivated; the address opened always comes from the product
    // settings.
    m_pSupportLink->setText(QStringLiteral("<a href=\"support\" style=\"color:%1;text-decoration:underline\">Contact Support</a>").arg(colour));
}
