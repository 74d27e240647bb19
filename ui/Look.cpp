/*
 * Shared look helpers. They render SVG pictures from resources at the screen's pixel ratio,
 * convert dialog units to pixels, style buttons, draw rules and keep radio groups down to one Tab
 * stop. CProgramDialog gives every dialog a white, title-only frame, ends a cancel with IDCANCEL,
 * and routes Enter and Escape to its default and escape buttons.
 */
#include "ui/Look.h"

#include "jobs/JobServices.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>

// The pictures live in the GUI library's resources, which a static library must register.
static void RegisterPictures()
{
    // A function-local static is initialised once, so the resources are registered a single time
    // however many pictures are drawn.
    static const bool done = [] {
        Q_INIT_RESOURCE(lumivault);
        return true;
    }();
    Q_UNUSED(done);
}

namespace look {

QPixmap Picture(const QString& name, int width, int height)
{
    RegisterPictures();
    QSvgRenderer renderer(QStringLiteral(":/res/%1.svg").arg(name));
    // A negative height means a square picture.
    if (height < 0)
        height = width;
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // The pixmap is sized in device pixels and then marked with the ratio. A 20 px picture at
    // ratio 2 is a 40x40 pixmap that draws as 20x20. A missing picture comes out as a transparent
    // pixmap of that size.
    QPixmap pixmap(QSize(width, height) * ratio);
    pixmap.fill(Qt::transparent);
    if (renderer.isValid()) {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
    }
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

int DluX(const QWidget* w, int dlu)
{
    // A dialog unit is a quarter of the average character width.
    const QFontMetrics fm(w->font());
    // The average over 52 letters, truncated. A 364 px advance gives 7 px per character, so 58
    // units are 58 * 7 / 4 = 101 px.
    const int avg = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52;
    return dlu * avg / 4;
}

int DluY(const QWidget* w, int dlu)
{
    // A vertical unit is an eighth of the font height. 8 units of a 16 px font are 16 px.
    return dlu * QFontMetrics(w->font()).height() / 8;
}

void StyleButton(QPushButton* button, ButtonKind kind)
{
    const QString accent = kAccent.name();
    // For example, a 16 px font height gives padV 3, and a 7 px character width gives padH 13.
    const int padV = qMax(0, QFontMetrics(button->font()).height() / 4 - 1);
    const int padH = qMax(0, QFontMetrics(button->font()).averageCharWidth() * 2 - 1);
    // The border is two pixels wide in every state, so a focused button (a dark ring on the filled
    // kind, an accent ring on the plain one) keeps its size.
    if (kind == ButtonKind::Filled) {
        button->setStyleSheet(QStringLiteral(
            "QPushButton{background:%1;color:white;border:2px solid %1;padding:%2px %3px;}"
            "QPushButton:focus{border-color:%4;}"
            "QPushButton:disabled{background:#9cc7f7;border-color:#9cc7f7;}"
            "QPushButton:pressed{background:#0158c0;}").arg(accent).arg(padV).arg(padH).arg(kDarkBlue.darker(140).name()));
    } else {
        button->setStyleSheet(QStringLiteral(
            "QPushButton{background:white;color:%1;border:2px solid white;padding:%2px %3px;}"
            "QPushButton:hover{border-color:#9cc7f7;}"
            "QPushButton:focus{border-color:%1;}"
            "QPushButton:disabled{color:#a0a0a0;}"
            "QPushButton:pressed{background:%1;color:white;}").arg(accent).arg(padV).arg(padH));
    }
    button->setMinimumWidth(DluX(button, 58));
    // Buttons never become Qt's default, so Enter is left to CProgramDialog::keyPressEvent.
    button->setAutoDefault(false);
    button->setDefault(false);
}

QWidget* MakeRule(QWidget* parent)
{
    auto* rule = new QFrame(parent);
    rule->setFrameShape(QFrame::NoFrame);
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    QPalette pal = rule->palette();
    pal.setColor(QPalette::Window, QColor(200, 200, 200));
    rule->setPalette(pal);
    return rule;
}

void TabIntoCheckedButton(QButtonGroup* group)
{
    auto follow = [group] {
        const QList<QAbstractButton*> buttons = group->buttons();
        QAbstractButton* entry = group->checkedButton();
        // The entry is the checked button, else the first enabled one. It is recomputed on every
        // toggle, so Tab always lands on the current choice.
        for (QAbstractButton* b : buttons)
            if (!entry && b->isEnabled())
                entry = b;
        // The buttons stay reachable by a click; only the entry is in the Tab chain.
        for (QAbstractButton* b : buttons)
            b->setFocusPolicy(b == entry ? Qt::StrongFocus : Qt::ClickFocus);
    };
    QObject::connect(group, &QButtonGroup::buttonToggled, group, follow);
    follow();
}

} // namespace look

CProgramDialog::CProgramDialog(QWidget* parent) : QDialog(parent)
{
    // CustomizeWindowHint with only a title hint leaves the title bar without close, minimise or
    // maximise buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::Base, Qt::white);
    setPalette(pal);
}

void CProgramDialog::reject()
{
    // Escape and other rejections end with IDCANCEL rather than QDialog::Rejected.
    done(IDCANCEL);
}

void CProgramDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    QWidget* focused = focusWidget();
    // Focus moves to the default button only when nothing or another button has it, so a field
    // that took the first focus keeps it.
    if (m_pDefaultButton && m_pDefaultButton->isEnabled() && (!focused || qobject_cast<QPushButton*>(focused)))
        m_pDefaultButton->setFocus(Qt::OtherFocusReason);
}

void CProgramDialog::keyPressEvent(QKeyEvent* event)
{
    // The key is accepted even when the button is hidden or disabled, so nothing else reacts to
    // it.
    auto press = [event](QPushButton* button) {
        event->accept();
        if (button && button->isVisible() && button->isEnabled())
            button->click();
    };
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter with Ctrl or Alt is passed to QDialog. Shift and the keypad are allowed.
        if (event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier))
            break;
        if (auto* focused = qobject_cast<QPushButton*>(focusWidget()); focused && focused->isEnabled())
            press(focused);
        else
            press(m_pDefaultButton);
        return;
    case Qt::Key_Escape:
        if (m_pEscapeButton && m_pEscapeButton->isVisible()) {
            press(m_pEscapeButton);
        } else {
            event->accept();
            reject();
        }
        return;
    default:
        break;
    }
    QDialog::keyPressEvent(event);
}
