#pragma once
// CMYRibbonBar: the program's ribbon. The main button with its menu, the tabs File, View, Tools
// and Help, and on each tab its panels of tool buttons with large or small pictures.

#include <QHash>
#include <QWidget>

class QAction;
class QMenu;
class QStackedWidget;
class QTabBar;
class QToolButton;
class QHBoxLayout;

class CMYRibbonBar : public QWidget {
    Q_OBJECT
public:
    explicit CMYRibbonBar(QWidget* parent = nullptr);
    // A new tab; returns its index.
    int AddCategory(const QString& name);
    // A new panel on a tab; returns the layout its elements go into.
    QHBoxLayout* AddPanel(int category, const QString& title);
    QToolButton* AddLargeButton(QHBoxLayout* panel, QAction* action);
    // Normal-size elements stack up to three in a column.
    QList<QToolButton*> AddSmallButtons(QHBoxLayout* panel, const QList<QAction*>& actions);
    QMenu* MainMenu() const { return m_pMainMenu; }
    QString ActiveCategoryName() const;
    QTabBar* Tabs() const { return m_pTabs; }
    // The widget shown right of the File tab's panels (the find bar).
    void SetTrailingWidget(int category, QWidget* widget);

    // Key tips, the ribbon's keyboard access: Alt shows the tip of every tab; its letter opens the
    // tab and shows the tips of its elements, and the last character of an element's tip runs it.
    // Escape goes back a level.
    void SetCategoryKeyTip(int category, const QString& tip);
    void SetKeyTip(QToolButton* button, const QString& tip);
    QString KeyTip(QToolButton* button) const { return m_elementTips.value(button); }
    enum class KeyTips { Hidden, Tabs, Elements };
    void ShowKeyTips(KeyTips level);
    KeyTips KeyTipLevel() const { return m_keyTipLevel; }
    // A key pressed while key tips are shown, or with Alt held: true when the ribbon used it.
    bool KeyTipKey(int key, bool altHeld);
    // The tips shown now, for the user and for tests.
    QStringList ShownKeyTips() const;

signals:
    void CategoryChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<QToolButton*> ElementsOf(int category) const;
    void AddBadge(const QString& tip, const QPoint& bottomCentre);

    QStringList m_tabTips;
    QHash<QToolButton*, QString> m_elementTips;
    QList<class QLabel*> m_badges;
    KeyTips m_keyTipLevel = KeyTips::Hidden;
    QToolButton* m_pMainButton = nullptr;
    QMenu* m_pMainMenu = nullptr;
    QTabBar* m_pTabs = nullptr;
    QStackedWidget* m_pPages = nullptr;
};

// The icon of an action drawn from its picture in res/ at the size given, crisp at any scale.
QIcon RibbonIcon(const QString& name, int side);
