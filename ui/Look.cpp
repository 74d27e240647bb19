#include "ui/Look.h"

#include "jobs/JobServices.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>

// The pictures live in the GUI library's resources, which a static library must register.
static void RegisterPictures()
{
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
    if (height < 0)
        height = width;
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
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
    const int avg = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52;
    return dlu * avg / 4;
}

int DluY(const QWidget* w, int dlu)
{
    return dlu * QFontMetrics(w->font()).height() / 8;
}

void StyleButton(QPushButton* button, ButtonKind kind)
{
    const QString accent = kAccent.name();
    const int padV = QFontMetrics(button->font()).height() / 4;
    const int padH = QFontMetrics(button->font()).averageCharWidth() * 2;
    if (kind == ButtonKind::Filled) {
        button->setStyleSheet(QStringLiteral(
            "QPushButton{background:%1;color:white;border:1px solid %1;padding:%2px %3px;}"
            "QPushButton:disabled{background:#9cc7f7;border-color:#9cc7f7;}"
            "QPushButton:pressed{background:#0158c0;}").arg(accent).arg(padV).arg(padH));
    } else {
        button->setStyleSheet(QStringLiteral(
            "QPushButton{background:white;color:%1;border:1px solid white;padding:%2px %3px;}"
            "QPushButton:hover{border-color:%1;}"
            "QPushButton:disabled{color:#a0a0a0;}"
            "QPushButton:pressed{background:%1;color:white;}").arg(accent).arg(padV).arg(padH));
    }
    button->setMinimumWidth(DluX(button, 58));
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

} // namespace look

CProgramDialog::CProgramDialog(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::Base, Qt::white);
    setPalette(pal);
}

void CProgramDialog::reject()
{
    done(IDCANCEL);
}

void CProgramDialog::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}
