#include "ui/MessageDialogs.h"

#include "core/LumivaultApp.h"
#include "jobs/JobServices.h"
#include "platform/Settings.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

QString ForDisplay(QString text)
{
    // The texts carry Windows line ends; a label wants one line feed per break.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// The picture's name, which tests and screen readers see; PictureFile names its drawing in res/.
const char* PictureName(CFamilyDialog::Picture picture)
{
    switch (picture) {
    case CFamilyDialog::Picture::Warning: return "warning";
    case CFamilyDialog::Picture::Error: return "error";
    case CFamilyDialog::Picture::Question: return "question";
    case CFamilyDialog::Picture::Stopped: return "stopped";
    default: return "information";
    }
}

const char* PictureFile(CFamilyDialog::Picture picture)
{
    return picture == CFamilyDialog::Picture::Stopped ? "cmd-stop" : PictureName(picture);
}

} // namespace

CDialogText::CDialogText(const QString& text, QWidget* parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("textArea"));
    setFrameShape(QFrame::NoFrame);
    // A word longer than the line (a path, a server's quoted statement) is reached sideways
    // rather than cut.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(true);
    m_pLabel = new QLabel(ForDisplay(text));
    m_pLabel->setObjectName(QStringLiteral("text"));
    m_pLabel->setWordWrap(true);
    m_pLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setWidget(m_pLabel);
    // The dialog's white shows through, as it does behind a plain label.
    viewport()->setAutoFillBackground(false);
    m_pLabel->setAutoFillBackground(false);
}

void CDialogText::SetBounds(int textWidth, int maxHeight)
{
    m_nTextWidth = textWidth;
    m_nMaxHeight = maxHeight;
    // The room of the scroll bar is kept whether it shows or not, so the text never reflows
    // under it.
    setFixedWidth(textWidth + verticalScrollBar()->sizeHint().width());
    updateGeometry();
}

QSize CDialogText::sizeHint() const
{
    const int textHeight = m_pLabel->heightForWidth(m_nTextWidth);
    return {m_nTextWidth + verticalScrollBar()->sizeHint().width(), qMin(textHeight, m_nMaxHeight)};
}

void CDialogText::keyPressEvent(QKeyEvent* event)
{
    // The scroll area pages and steps by itself; the ends are added here.
    if (event->key() == Qt::Key_Home || event->key() == Qt::Key_End) {
        verticalScrollBar()->triggerAction(event->key() == Qt::Key_Home ? QAbstractSlider::SliderToMinimum
                                                                        : QAbstractSlider::SliderToMaximum);
        event->accept();
        return;
    }
    QScrollArea::keyPressEvent(event);
}

CFamilyDialog::CFamilyDialog(QWidget* parent, const QString& caption, const QString& text, Picture picture,
                             int widthDlu, int heightDlu)
    : CProgramDialog(parent)
{
    setWindowTitle(caption);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, look::DluY(this, 6), 0, look::DluY(this, 5));
    auto* body = new QHBoxLayout;
    m_pBody = body;
    body->setContentsMargins(look::DluX(this, 7), 0, look::DluX(this, 10), 0);
    body->setSpacing(look::DluX(this, 8));
    auto* pictureLabel = new QLabel(this);
    m_pPicture = pictureLabel;
    pictureLabel->setObjectName(QStringLiteral("picture"));
    pictureLabel->setAccessibleName(QString::fromLatin1(PictureName(picture)));
    const int side = look::DluY(this, 40);
    pictureLabel->setPixmap(look::Picture(QString::fromLatin1(PictureFile(picture)), side));
    pictureLabel->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    body->addWidget(pictureLabel, 0, Qt::AlignTop);
    m_pTextArea = new CDialogText(text, this);
    m_nMinTextWidth = look::DluX(this, widthDlu - 80);
    body->addWidget(m_pTextArea, 1);
    outer->addLayout(body, 1);
    outer->addSpacing(look::DluY(this, 4));
    outer->addWidget(look::MakeRule(this));
    m_pButtons = new QHBoxLayout;
    m_pButtons->setContentsMargins(look::DluX(this, 7), look::DluY(this, 4), look::DluX(this, 5), 0);
    m_pButtons->addStretch(1);
    outer->addLayout(m_pButtons);
    setMinimumSize(look::DluX(this, widthDlu), look::DluY(this, heightDlu));
}

void CFamilyDialog::setVisible(bool visible)
{
    // Sized before the window exists, with its buttons and fonts as shown: the dialog then opens
    // at that size, placed on the screen whole, rather than being resized once it shows.
    if (visible && !isVisible())
        FitScreen();
    CProgramDialog::setVisible(visible);
}

void CFamilyDialog::FitScreen()
{
    // Sized with the fonts it is shown in: a size set once it shows may reach the screen late.
    ensurePolished();
    m_pTextArea->Label()->ensurePolished();
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    // The window manager's title bar and frame: a few lines of the dialog's font cover them.
    const int frame = 3 * fontMetrics().height();
    const int maxWidth = room.width() - frame;
    const int maxHeight = room.height() - frame;
    const QMargins outer = layout()->contentsMargins();
    const QMargins body = m_pBody->contentsMargins();
    const int besideText = outer.left() + outer.right() + body.left() + body.right() + m_pBody->spacing() + m_pPicture->sizeHint().width();
    // A long text takes a wider dialog before it scrolls, as far as the screen allows.
    const int widest = qMax(m_nMinTextWidth, qMin(2 * m_nMinTextWidth, maxWidth - besideText));
    const int lines = m_pTextArea->Label()->heightForWidth(m_nMinTextWidth) / qMax(1, fontMetrics().lineSpacing());
    constexpr int kLinesBeforeWidening = 12;
    int textWidth = lines > kLinesBeforeWidening ? widest : m_nMinTextWidth;
    // A word longer than the line (a long path, a name) widens the dialog to hold it, short as the
    // text may be; only one wider than the screen is reached sideways.
    textWidth = qMax(textWidth, m_pTextArea->Label()->minimumSizeHint().width());
    textWidth = qMax(1, qMin(textWidth, maxWidth - besideText));
    m_pTextArea->SetBounds(textWidth, QWIDGETSIZE_MAX);
    layout()->activate();
    const int aroundText = qMax(0, sizeHint().height() - m_pTextArea->sizeHint().height());
    const int textRoom = qMax(3 * fontMetrics().lineSpacing(), maxHeight - aroundText);
    m_pTextArea->SetBounds(textWidth, textRoom);
    // Tab reaches the text only when there is something to scroll; else it goes button to button.
    const bool scrolls = m_pTextArea->Label()->heightForWidth(textWidth) > textRoom
        || m_pTextArea->Label()->minimumSizeHint().width() > textWidth;
    m_pTextArea->setFocusPolicy(scrolls ? Qt::StrongFocus : Qt::NoFocus);
    setMinimumSize(qMin(minimumWidth(), maxWidth), qMin(minimumHeight(), maxHeight));
    setMaximumSize(maxWidth, maxHeight);
    layout()->activate();
    resize(sizeHint().boundedTo(QSize(maxWidth, maxHeight)).expandedTo(minimumSize()));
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
    return m_pTextArea->Label()->text();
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

CInstractionDlg::CInstractionDlg(QWidget* parent, int mode, bool warning)
    : CFamilyDialog(parent, CaptionForMode(mode), theApp.m_strDialogText, warning ? Picture::Warning : Picture::Information, 300, 83)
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
