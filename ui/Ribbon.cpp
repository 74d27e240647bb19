/*
 * Builds the ribbon: a dark top row holding the main button with its menu and the tab bar, and
 * under it a stacked page for each category. Callers build it in order: AddCategory gives an
 * index, AddPanel on that index gives a row of elements, and AddLargeButton or AddSmallButtons
 * fill that row. Key tips work in three levels, Hidden, Tabs and Elements. SetCategoryKeyTip and
 * SetKeyTip record the letters, ShowKeyTips draws badges for one level, and KeyTipKey moves
 * between the levels as letters and Escape arrive.
 */
#include "ui/Ribbon.h"

#include "ui/Look.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

// The icon holds the normal picture and, for the disabled state, the same shape filled flat grey.
QIcon RibbonIcon(const QString& name, int side)
{
    QIcon icon;
    icon.addPixmap(look::Picture(name, side));
    // A greyed variant for disabled commands.
    QPixmap disabled = look::Picture(name, side);
    {
        // SourceIn paints grey only where the picture already has alpha, so the outline survives.
        // The braces end the painter before the pixmap is handed to the icon.
        QPainter p(&disabled);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(disabled.rect(), QColor(180, 180, 180));
    }
    icon.addPixmap(disabled, QIcon::Disabled);
    return icon;
}

CMYRibbonBar::CMYRibbonBar(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, look::kRibbonGrey);
    setPalette(pal);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* top = new QWidget(this);
    top->setAutoFillBackground(true);
    QPalette topPal = top->palette();
    topPal.setColor(QPalette::Window, look::kDarkBlue);
    top->setPalette(topPal);
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(0, 0, 0, 0);
    topRow->setSpacing(0);
    m_pMainButton = new QToolButton(top);
    m_pMainButton->setToolTip(QStringLiteral("Lumivault"));
    // The line height of the font sets the main button's icon and the padding of the tabs, so both
    // scale with the font.
    const int side = fontMetrics().height();
    m_pMainButton->setIcon(RibbonIcon(QStringLiteral("main"), side));
    m_pMainButton->setIconSize(QSize(side, side));
    m_pMainButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_pMainButton->setPopupMode(QToolButton::InstantPopup);
    m_pMainButton->setStyleSheet(QStringLiteral(
        "QToolButton{background:%1;color:white;border:none;padding:%2px %3px;font-weight:bold;}"
        "QToolButton::menu-indicator{image:none;}"
        "QToolButton:hover{background:#1f8bff;}").arg(look::kAccent.name()).arg(side / 4).arg(side));
    m_pMainMenu = new QMenu(m_pMainButton);
    m_pMainButton->setMenu(m_pMainMenu);
    topRow->addWidget(m_pMainButton);
    m_pTabs = new QTabBar(top);
    m_pTabs->setDrawBase(false);
    m_pTabs->setExpanding(false);
    m_pTabs->setStyleSheet(QStringLiteral(
        "QTabBar::tab{background:transparent;color:white;padding:%1px %2px;border:none;}"
        "QTabBar::tab:selected{background:%3;color:black;}"
        "QTabBar::tab:hover:!selected{background:#3a6bc0;}").arg(side / 4).arg(side).arg(look::kRibbonGrey.name()));
    topRow->addWidget(m_pTabs);
    topRow->addStretch(1);
    outer->addWidget(top);

    m_pPages = new QStackedWidget(this);
    outer->addWidget(m_pPages);
    // Tab i shows page i, because AddCategory adds exactly one page and one tab on each call.
    connect(m_pTabs, &QTabBar::currentChanged, this, [this](int index) {
        m_pPages->setCurrentIndex(index);
        emit CategoryChanged(index);
    });
}

int CMYRibbonBar::AddCategory(const QString& name)
{
    auto* page = new QWidget(m_pPages);
    auto* row = new QHBoxLayout(page);
    // Margins and spacing are a quarter of the line height.
    const int m = fontMetrics().height() / 4;
    row->setContentsMargins(m, m, m, m);
    row->setSpacing(m);
    // Every page row ends in this stretch. Panels and trailing widgets are inserted before it, so
    // they stay packed to the left.
    row->addStretch(1);
    m_pPages->addWidget(page);
    return m_pTabs->addTab(name);
}

QHBoxLayout* CMYRibbonBar::AddPanel(int category, const QString& title)
{
    QWidget* page = m_pPages->widget(category);
    // The category must be an index that AddCategory returned; the layout is the row that
    // AddCategory set.
    auto* row = static_cast<QHBoxLayout*>(page->layout());
    auto* panel = new QWidget(page);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* elements = new QHBoxLayout;
    elements->setSpacing(0);
    column->addLayout(elements, 1);
    auto* caption = new QLabel(title, panel);
    caption->setAlignment(Qt::AlignCenter);
    QPalette pal = caption->palette();
    pal.setColor(QPalette::WindowText, QColor(90, 90, 90));
    caption->setPalette(pal);
    column->addWidget(caption);
    // Panels stand before the stretch, each followed by a thin separator.
    const int at = row->count() - 1;
    row->insertWidget(at, panel);
    auto* line = new QWidget(page);
    line->setFixedWidth(1);
    line->setAutoFillBackground(true);
    QPalette linePal = line->palette();
    linePal.setColor(QPalette::Window, QColor(205, 205, 205));
    line->setPalette(linePal);
    row->insertWidget(at + 1, line);
    return elements;
}

QToolButton* CMYRibbonBar::AddLargeButton(QHBoxLayout* panel, QAction* action)
{
    // The button is created on the bar, but adding it to the panel's layout reparents it into the
    // page. ElementsOf finds buttons by searching the page, so this reparenting matters.
    auto* button = new QToolButton(this);
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    const int side = fontMetrics().height() * 2;
    button->setIconSize(QSize(side, side));
    button->setAutoRaise(true);
    button->setMinimumWidth(fontMetrics().averageCharWidth() * 11);
    panel->addWidget(button);
    return button;
}

QList<QToolButton*> CMYRibbonBar::AddSmallButtons(QHBoxLayout* panel, const QList<QAction*>& actions)
{
    QList<QToolButton*> buttons;
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    const int side = fontMetrics().height();
    for (QAction* action : actions) {
        auto* button = new QToolButton(this);
        button->setDefaultAction(action);
        // An action without an icon shows its text alone.
        button->setToolButtonStyle(action->icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextBesideIcon);
        button->setIconSize(QSize(side, side));
        button->setAutoRaise(true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        column->addWidget(button);
        buttons << button;
    }
    column->addStretch(1);
    panel->addLayout(column);
    return buttons;
}

void CMYRibbonBar::SetCategoryKeyTip(int category, const QString& tip)
{
    // The list is padded with empty tips up to the index, so position i always matches tab i. An
    // empty tip never equals a letter.
    while (m_tabTips.size() <= category)
        m_tabTips.append(QString());
    m_tabTips[category] = tip;
}

void CMYRibbonBar::SetKeyTip(QToolButton* button, const QString& tip)
{
    // A second tip for the same button replaces the first.
    m_elementTips.insert(button, tip);
}

QList<QToolButton*> CMYRibbonBar::ElementsOf(int category) const
{
    QList<QToolButton*> out;
    // Only buttons given a key tip are listed. A category with no page yields an empty list.
    if (QWidget* page = m_pPages->widget(category))
        for (QToolButton* button : page->findChildren<QToolButton*>())
            if (m_elementTips.contains(button))
                out << button;
    return out;
}

void CMYRibbonBar::AddBadge(const QString& tip, const QPoint& bottomCentre)
{
    auto* badge = new QLabel(tip, this);
    badge->setObjectName(QStringLiteral("keyTip"));
    badge->setStyleSheet(QStringLiteral("QLabel{background:#fff8d0;color:black;border:1px solid #6b6b6b;padding:0px 3px;}"));
    badge->adjustSize();
    // The badge is centred on the point, then clamped to lie inside the bar. qMax(0, …) keeps the
    // bound valid when the badge is wider than the bar.
    QPoint at = bottomCentre - QPoint(badge->width() / 2, badge->height() / 2);
    at.setX(qBound(0, at.x(), qMax(0, width() - badge->width())));
    at.setY(qBound(0, at.y(), qMax(0, height() - badge->height())));
    badge->move(at);
    badge->show();
    badge->raise();
    m_badges << badge;
}

void CMYRibbonBar::ShowKeyTips(KeyTips level)
{
    // Old badges are deleted on every call, so switching to Hidden just clears them.
    qDeleteAll(m_badges);
    m_badges.clear();
    m_keyTipLevel = level;
    if (level == KeyTips::Tabs) {
        // Badges are drawn only for tabs that both exist and have a recorded tip.
        for (int i = 0; i < m_tabTips.size() && i < m_pTabs->count(); ++i) {
            const QRect tab = m_pTabs->tabRect(i);
            AddBadge(m_tabTips[i], m_pTabs->mapTo(this, QPoint(tab.center().x(), tab.bottom())));
        }
    } else if (level == KeyTips::Elements) {
        // Under a large element's caption; on a small one's picture, leaving its name readable.
        for (QToolButton* button : ElementsOf(m_pTabs->currentIndex())) {
            // Hidden buttons get no badge.
            if (!button->isVisible())
                continue;
            const bool large = button->toolButtonStyle() == Qt::ToolButtonTextUnderIcon;
            // A large button's badge sits just under its caption. A small button's badge sits at
            // the bottom of its icon.
            const QPoint anchor = large ? QPoint(button->width() / 2, button->height() + fontMetrics().height() / 3)
                                        : QPoint(button->iconSize().width() / 2 + 2, button->height() - 2);
            AddBadge(m_elementTips.value(button), button->mapTo(this, anchor));
        }
    }
}

bool CMYRibbonBar::KeyTipKey(int key, bool altHeld)
{
    // Escape steps back one level, from Elements to Tabs and from Tabs to Hidden. With nothing
    // shown it returns false, so the key goes on to other handlers.
    if (key == Qt::Key_Escape) {
        if (m_keyTipLevel == KeyTips::Hidden)
            return false;
        ShowKeyTips(m_keyTipLevel == KeyTips::Elements ? KeyTips::Tabs : KeyTips::Hidden);
        return true;
    }
    // Keys that are not letters are never consumed here.
    if (key < Qt::Key_A || key > Qt::Key_Z)
        return false;
    // Qt's key codes for A to Z are consecutive, so Key_C becomes 'C'.
    const QChar letter = QChar(u'A' + (key - Qt::Key_A));
    // Alt with a letter opens a tab even when no tips are shown. An unmatched letter hides the
    // tips, and the key counts as handled only if Alt was held.
    if (m_keyTipLevel == KeyTips::Tabs || (altHeld && m_keyTipLevel == KeyTips::Hidden)) {
        const int tab = int(m_tabTips.indexOf(QString(letter)));
        if (tab < 0) {
            ShowKeyTips(KeyTips::Hidden);
            return altHeld;
        }
        m_pTabs->setCurrentIndex(tab);
        ShowKeyTips(KeyTips::Elements);
        return true;
    }
    if (m_keyTipLevel != KeyTips::Elements)
        return false;
    for (QToolButton* button : ElementsOf(m_pTabs->currentIndex()))
        if (m_elementTips.value(button).endsWith(letter, Qt::CaseInsensitive)) {
            ShowKeyTips(KeyTips::Hidden);
            if (button->isEnabled())
                button->click();
            return true;
        }
    // Returning true swallows the key, so letters typed while tips show reach nothing else.
    return true;  // a key without a tip does nothing while the tips are shown
}

QStringList CMYRibbonBar::ShownKeyTips() const
{
    QStringList out;
    for (const QLabel* badge : m_badges)
        out << badge->text();
    return out;
}

QString CMYRibbonBar::ActiveCategoryName() const
{
    return m_pTabs->tabText(m_pTabs->currentIndex());
}

void CMYRibbonBar::SetTrailingWidget(int category, QWidget* widget)
{
    QWidget* page = m_pPages->widget(category);
    auto* row = static_cast<QHBoxLayout*>(page->layout());
    // The widget goes after the panels and before the stretch, aligned to the bottom of the row.
    widget->setParent(page);
    row->insertWidget(row->count() - 1, widget, 0, Qt::AlignBottom);
}

void CMYRibbonBar::paintEvent(QPaintEvent* event)
{
    // A grey line is drawn along the bottom edge, over the normal painting.
    QWidget::paintEvent(event);
    QPainter p(this);
    p.setPen(QColor(205, 205, 205));
    p.drawLine(0, height() - 1, width(), height() - 1);
}
