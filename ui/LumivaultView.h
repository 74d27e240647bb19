#pragma once
// CLumivaultView: the preview pane right of the database tree. It shows its idle picture, the
// tabs "Table Data" and "Properties" of a table (a page of rows with Previous and Next, and one
// row per column definition), or the definition text of a view or trigger.

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedLayout;
class QTabWidget;
class QTableWidget;

class CLumivaultView : public QWidget {
    Q_OBJECT
public:
    explicit CLumivaultView(QWidget* parent = nullptr);

    void ShowIdlePicture();
    void CreateTableTabs();
    void ShowTextPane();
    void AppendText(const QString& line);
    void DestroyTableTabs();

    void OnPrevious();
    void OnNext();
    void OnTabChanged(int index);
    // Enables Next when a further page exists and no page is being read.
    void UpdateNextButton();
    // A line above the rows that says why rows are missing or none can be shown; empty hides it.
    void ShowNotice(const QString& text);

    QTableWidget* m_pDataGrid = nullptr;
    QLabel* m_labelNotice = nullptr;
    QTableWidget* m_pPropertiesGrid = nullptr;
    QTabWidget* m_pTabCtrl = nullptr;
    QPlainTextEdit* m_editText = nullptr;
    QPushButton* m_btnPrevious = nullptr;
    QPushButton* m_btnNext = nullptr;
    qint32 m_bTextMode = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void StartPageJob();
    void UpdateIdlePicture();
    QStackedLayout* m_pStack = nullptr;
    QLabel* m_pIdle = nullptr;
    QWidget* m_pTablePage = nullptr;
};

// A grid of the preview: full-row selection, grid lines, every second row tinted.
QTableWidget* MakeGrid(QWidget* parent);
