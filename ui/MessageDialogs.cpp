#include "ui/MessageDialogs.h"

#include "core/LumivaultApp.h"
#include "jobs/JobServices.h"
#include "platform/Settings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString ForDisplay(QString text)
{
    // The texts carry Windows line ends; a label wants one line feed per break.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

const char* PictureName(CFamilyDialog::Picture picture)
{
    switch (picture) {
    case CFamilyDialog::Picture::Error: return "error";
    case CFamilyDialog::Picture::Question: return "question";
    default: return "information";
    }
}

} // namespace

CFamilyDialog::CFamilyDialog(QWidget* parent, const QString& caption, const QString& text, Picture picture,
                             int widthDlu, int heightDlu)
    : CProgramDialog(parent)
{
    setWindowTitle(caption);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, look::DluY(this, 6), 0, look::DluY(this, 5));
    auto* body = new QHBoxLayout;
    body->setContentsMargins(look::DluX(this, 7), 0, look::DluX(this, 10), 0);
    body->setSpacing(look::DluX(this, 8));
    auto* pictureLabel = new QLabel(this);
    pictureLabel->setObjectName(QStringLiteral("picture"));
    pictureLabel->setAccessibleName(QString::fromLatin1(PictureName(picture)));
    const int side = look::DluY(this, 40);
    pictureLabel->setPixmap(look::Picture(QString::fromLatin1(PictureName(picture)), side));
    pictureLabel->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    body->addWidget(pictureLabel, 0, Qt::AlignTop);
    m_pText = new QLabel(ForDisplay(text), this);
    m_pText->setObjectName(QStringLiteral("text"));
    m_pText->setWordWrap(true);
    m_pText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pText->setMinimumWidth(look::DluX(this, widthDlu - 80));
    body->addWidget(m_pText, 1);
    outer->addLayout(body, 1);
    outer->addSpacing(look::DluY(this, 4));
    outer->addWidget(look::MakeRule(this));
    m_pButtons = new QHBoxLayout;
    m_pButtons->setContentsMargins(look::DluX(this, 7), look::DluY(this, 4), look::DluX(this, 5), 0);
    m_pButtons->addStretch(1);
    outer->addLayout(m_pButtons);
    setMinimumSize(look::DluX(this, widthDlu), look::DluY(this, heightDlu));
}

QPushButton* CFamilyDialog::AddButton(const QString& text, int result)
{
    auto* button = new QPushButton(text, this);
    look::StyleButton(button, look::ButtonKind::Plain);
    connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
    // Buttons are added right to left: the first is the rightmost. Enter presses the last added
    // (Yes, OK); Escape the one that answers IDCANCEL, else the first.
    m_pButtons->insertWidget(1, button);
    SetDefaultButton(button);
    if (result == IDCANCEL || !EscapeButton())
        SetEscapeButton(button);
    return button;
}

QString CFamilyDialog::Text() const
{
    return m_pText->text();
}

UserMessage::UserMessage(QWidget* parent, const QString& caption)
    : CFamilyDialog(parent, caption, theApp.m_strMessage,
                    caption.compare(strings::kError, Qt::CaseInsensitive) == 0 ? Picture::Error : Picture::Information,
                    300, 83)
{
    AddButton(QStringLiteral("OK"), IDOK);
}

CMessageDialog::CMessageDialog(QWidget* parent, const QString& caption, Picture picture)
    : CFamilyDialog(parent, caption, theApp.m_strDialogText2, picture, 300, 83)
{
    AddButton(QStringLiteral("OK"), IDCANCEL);
}

QString CInstractionDlg::CaptionForMode(int mode)
{
    if (mode == 0)
        return QStringLiteral("Instruction");
    if (mode == 10)
        return QStringLiteral("Enter Connection Details");
    return QStringLiteral("Repair Complete");
}

CInstractionDlg::CInstractionDlg(QWidget* parent, int mode)
    : CFamilyDialog(parent, CaptionForMode(mode), theApp.m_strDialogText, Picture::Information, 300, 83)
{
    AddButton(QStringLiteral("OK"), IDOK);
}

CMessageError::CMessageError(QWidget* parent)
    : CFamilyDialog(parent, strings::kError, theApp.m_strDialogText, Picture::Error, 300, 83)
{
    AddButton(QStringLiteral("OK"), 428);
}

CMessageIbda1::CMessageIbda1(QWidget* parent)
    : CFamilyDialog(parent, QStringLiteral("File Already in Use"), theApp.m_strMessage, Picture::Information, 300, 95)
{
    AddButton(QStringLiteral("OK"), IDOK);
}

QString CVersionThreeMsg::NoticeText()
{
    return QStringLiteral("This database contains some table(s) from non supported version (MySQL 3.x).\n\n"
                          "Please contect ")
        + QStringLiteral("support@lumivault.app")
        + QStringLiteral(" for free recovery of these tables.\n\n"
                         "Recovery result depends on many parameters and can't be guaranted.");
}

CVersionThreeMsg::CVersionThreeMsg(QWidget* parent)
    : CFamilyDialog(parent, strings::kProductName, NoticeText(), Picture::Information, 255, 92)
{
    AddButton(QStringLiteral("OK"), IDOK);
}

CMyExitStopDialog::CMyExitStopDialog(QWidget* parent, const QString& title)
    : CFamilyDialog(parent, title, theApp.m_strDialogText, Picture::Question, 300, 83)
{
    AddButton(QStringLiteral("No"), IDCANCEL);
    AddButton(QStringLiteral("Yes"), IDOK);
}

CMessage::CMessage(QWidget* parent)
    : CFamilyDialog(parent, strings::kProductName, theApp.m_strDialogText, Picture::Information, 300, 95)
{
    AddButton(QStringLiteral("OK"), 429);
}

CconnectionMsg::CconnectionMsg(QWidget* parent, const QString& title, const QString& knowMoreUrl)
    : CFamilyDialog(parent, title, theApp.m_strMessage, Picture::Error, 300, 103), m_strKnowMoreUrl(knowMoreUrl)
{
    auto* link = new QLabel(QStringLiteral("<a href=\"more\" style=\"color:#0000ff\">Know more</a>"), this);
    link->setObjectName(QStringLiteral("knowMore"));
    link->setCursor(Qt::PointingHandCursor);
    // Under the picture, at the left edge of the dialog's body.
    link->setContentsMargins(look::DluX(this, 7), 0, 0, 0);
    connect(link, &QLabel::linkActivated, this, [this] { OnKnowMore(); });
    static_cast<QVBoxLayout*>(layout())->insertWidget(layout()->count() - 1, link, 0, Qt::AlignLeft);
    AddButton(QStringLiteral("OK"), IDOK);
}

void CconnectionMsg::OnKnowMore()
{
    const QString setting = platform::ProductSettings::Value(platform::kSettingKnowMoreUrl);
    if (!setting.isNull() && !setting.isEmpty())
        m_strKnowMoreUrl = setting;
    Shell()->Open(m_strKnowMoreUrl);
}
