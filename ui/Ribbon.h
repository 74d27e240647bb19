#pragma once
// CMYRibbonBar: the program's ribbon. The main button with its menu, the tabs File, View, Tools
// and Help, and on each tab its panels of tool buttons with large or small pictures.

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
    void AddSmallButtons(QHBoxLayout* panel, const QList<QAction*>& actions);
    QMenu* MainMenu() const { return m_pMainMenu; }
    QString ActiveCategoryName() const;
    QTabBar* Tabs() const { return m_pTabs; }
    // The widget shown right of the File tab's panels (the find bar).
    void SetTrailingWidget(int category, QWidget* widget);

signals:
    void CategoryChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QToolButton* m_pMainButton = nullptr;
    QMenu* m_pMainMenu = nullptr;
    QTabBar* m_pTabs = nullptr;
    QStackedWidget* m_pPages = nullptr;
};

// The icon of an action drawn from its picture in res/ at the size given, crisp at any scale.
QIcon RibbonIcon(const QString& name, int side);
