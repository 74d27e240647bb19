/*
 * Switches the preview pane, through one stacked layout, among an idle picture, a page of two tabs
 * (a table's rows with Previous and Next, and its column definitions) and a read-only text pane.
 * CreateTableTabs builds the tabs on demand and DestroyTableTabs deletes them. The two paging
 * buttons are made once in the constructor and moved between the tabs' data page and the table
 * page, so they outlive the tabs. The paging position lives on theApp: OnPrevious and OnNext
 * change it and start a recovery thread that reads the page, and both refuse to act while
 * theApp.m_bReady is cleared.
 */
#include "ui/LumivaultView.h"

#include "core/LumivaultApp.h"
#include "ui/Look.h"
#include "jobs/RecoveryThread.h"
#include "engine/MySqlRepair.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

// Each grid is read-only with whole-row selection; the style sheet gives the alternating rows the
// shared tint over a white base.
QTableWidget* MakeGrid(QWidget* parent)
{
    auto* grid = new QTableWidget(parent);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setShowGrid(true);
    grid->setAlternatingRowColors(true);
    grid->setStyleSheet(QStringLiteral("QTableWidget{alternate-background-color:%1;background:white;}")
                            .arg(look::kAlternateRow.name()));
    grid->verticalHeader()->hide();
    // Rows are one and a half font heights tall: a 16-pixel font gives 24-pixel rows.
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() * 3 / 2);
    grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    grid->setWordWrap(false);
    // Tab moves on to the next part of the window; the arrow keys move between cells.
    grid->setTabKeyNavigation(false);
    return grid;
}

CLumivaultView::CLumivaultView(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    m_pStack = new QStackedLayout(this);
    m_pIdle = new QLabel(this);
    m_pIdle->setAlignment(Qt::AlignCenter);
    m_pStack->addWidget(m_pIdle);

    m_pTablePage = new QWidget(this);
    auto* tableLayout = new QVBoxLayout(m_pTablePage);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    tableLayout->setSpacing(0);
    m_btnPrevious = new QPushButton(QStringLiteral("Previous"), m_pTablePage);
    m_btnNext = new QPushButton(QStringLiteral("Next"), m_pTablePage);
    for (QPushButton* b : {m_btnPrevious, m_btnNext}) {
        look::StyleButton(b, look::ButtonKind::Plain);
        b->setEnabled(false);
    }
    m_pStack->addWidget(m_pTablePage);

    m_editText = new QPlainTextEdit(this);
    m_editText->setReadOnly(true);
    m_editText->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_editText->setStyleSheet(QStringLiteral("QPlainTextEdit{background:white;color:black;}"));
    m_pStack->addWidget(m_editText);

    connect(m_btnPrevious, &QPushButton::clicked, this, &CLumivaultView::OnPrevious);
    connect(m_btnNext, &QPushButton::clicked, this, &CLumivaultView::OnNext);
    ShowIdlePicture();
}

void CLumivaultView::UpdateIdlePicture()
{
    // The idle picture keeps its proportions and fills at most the pane.
    const int w = qMax(200, qMin(width() - 40, 900));
    // The height follows the width by 379/750. A 600-pixel pane gives a picture 560 wide and 282
    // high, and a pane narrower than 240 pixels still gets one 200 wide.
    m_pIdle->setPixmap(look::Picture(QStringLiteral("idle"), w, w * 379 / 750));
}

void CLumivaultView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The picture is re-rendered only while it is the shown face; ShowIdlePicture renders it anew
    // when the pane returns to it.
    if (m_pStack->currentWidget() == m_pIdle)
        UpdateIdlePicture();
}

void CLumivaultView::ShowIdlePicture()
{
    theApp.m_bTableShown = 0;
    UpdateIdlePicture();
    m_pStack->setCurrentWidget(m_pIdle);
}

void CLumivaultView::DestroyTableTabs()
{
    m_bTextMode = 0;
    // Deleting the tab widget deletes its data page and every child of it, so the buttons are
    // reparented out first and stay hidden until tabs exist again.
    if (m_pTabCtrl) {
        // The paging buttons outlive the tabs.
        m_btnPrevious->setParent(m_pTablePage);
        m_btnNext->setParent(m_pTablePage);
        m_btnPrevious->hide();
        m_btnNext->hide();
        delete m_pTabCtrl;
    }
    // Every pointer into the deleted tabs is nulled, which ShowNotice and the main window's grid
    // checks rely on; with no tabs this only resets the fields.
    m_pTabCtrl = nullptr;
    m_pPropertiesGrid = nullptr;
    m_pDataGrid = nullptr;
    m_labelNotice = nullptr;
}

void CLumivaultView::CreateTableTabs()
{
    theApp.m_bTableShown = 1;
    m_bTextMode = 0;
    // The tabs are built once and reused by later calls, which only return to the first tab, so
    // the currentChanged connection below is made once as well.
    if (!m_pTabCtrl) {
        m_pTabCtrl = new QTabWidget(m_pTablePage);
        m_pTabCtrl->setStyleSheet(QStringLiteral("QTabBar::tab{min-width:%1px;}").arg(look::DluX(this, 48)));
        auto* dataPage = new QWidget(m_pTabCtrl);
        auto* dataLayout = new QVBoxLayout(dataPage);
        dataLayout->setContentsMargins(0, 0, 0, 0);
        dataLayout->setSpacing(0);
        m_labelNotice = new QLabel(dataPage);
        m_labelNotice->setObjectName(QStringLiteral("notice"));
        m_labelNotice->setWordWrap(true);
        m_labelNotice->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_labelNotice->setContentsMargins(look::DluX(this, 4), look::DluY(this, 3), look::DluX(this, 4), look::DluY(this, 3));
        m_labelNotice->setStyleSheet(QStringLiteral("QLabel{background:#fff4e5;color:#5a3200;border-bottom:1px solid #e0b070;}"));
        m_labelNotice->hide();
        dataLayout->addWidget(m_labelNotice);
        m_pDataGrid = MakeGrid(dataPage);
        // Stretch 1 gives the grid all the height that the notice line and the paging row leave.
        dataLayout->addWidget(m_pDataGrid, 1);
        auto* paging = new QHBoxLayout;
        paging->setSpacing(0);
        // The buttons join the data page and share its bottom row in equal halves; they start
        // disabled until a shown page enables Next.
        m_btnPrevious->setParent(dataPage);
        m_btnNext->setParent(dataPage);
        paging->addWidget(m_btnPrevious, 1);
        paging->addWidget(m_btnNext, 1);
        m_btnPrevious->show();
        m_btnNext->show();
        m_btnPrevious->setEnabled(false);
        m_btnNext->setEnabled(false);
        dataLayout->addLayout(paging);
        m_pTabCtrl->addTab(dataPage, QStringLiteral("Table Data"));

        m_pPropertiesGrid = MakeGrid(m_pTabCtrl);
        m_pPropertiesGrid->setColumnCount(5);
        m_pPropertiesGrid->setHorizontalHeaderLabels({QStringLiteral("Column Name"), QStringLiteral("Data Type"),
                                                      QStringLiteral("Size"), QStringLiteral("Allow Nulls"),
                                                      QStringLiteral("Key Name")});
        m_pPropertiesGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        m_pTabCtrl->addTab(m_pPropertiesGrid, QStringLiteral("Properties"));
        connect(m_pTabCtrl, &QTabWidget::currentChanged, this, &CLumivaultView::OnTabChanged);
        static_cast<QVBoxLayout*>(m_pTablePage->layout())->addWidget(m_pTabCtrl);
    }
    m_pTabCtrl->setCurrentIndex(0);
    m_pStack->setCurrentWidget(m_pTablePage);
}

void CLumivaultView::ShowNotice(const QString& text)
{
    if (!m_labelNotice)
        return;
    m_labelNotice->setText(text);
    m_labelNotice->setVisible(!text.isEmpty());
}

void CLumivaultView::ShowTextPane()
{
    // Each call starts the text pane empty, so the text of an earlier item does not stay.
    m_bTextMode = 1;
    m_editText->clear();
    m_pStack->setCurrentWidget(m_editText);
}

void CLumivaultView::AppendText(const QString& line)
{
    // The whole line is shown, however long.
    m_editText->appendPlainText(line);
}

void CLumivaultView::OnTabChanged(int index)
{
    // The paging buttons belong to the "Table Data" face only; they keep their states.
    Q_UNUSED(index);
}

void CLumivaultView::UpdateNextButton()
{
    // A further page exists when the page after the shown one and the pages merged into it is
    // below the count, or when more than 100 MyISAM records remain. For example, index 2, split 1
    // and count 5 give 4 < 5. Next stays off while a page request is pending.
    const bool further = theApp.m_nPageIndex + theApp.m_bPageSplit + 1 < theApp.m_nPageCount
        || theApp.m_nPreviewRecordsLeft > 100;
    m_btnNext->setEnabled(theApp.m_bPageRequest == 0 && further);
}

void CLumivaultView::StartPageJob()
{
    // The flag is cleared before the thread resumes, so paging and the main window's commands
    // refuse to start a second job while this one reads the page.
    CRecoveryThread* thread = CRecoveryThread::Create();
    theApp.m_pRecoveryThread = thread;
    theApp.m_bReady = 0;
    thread->Resume();
}

void CLumivaultView::OnPrevious()
{
    if (!theApp.m_bReady)
        return;
    if (theApp.m_arrPageStarts.isEmpty()) {
        // Nothing before the shown page.
        m_btnPrevious->setEnabled(false);
        return;
    }
    const qint32 shown = theApp.m_nPageIndex;
    // The start of the page before is popped from the stack that OnNext pushes onto; a request is
    // marked pending and no pages count as merged yet.
    theApp.m_nPageIndex = theApp.m_arrPageStarts.takeLast();
    theApp.m_bPageRequest = 1;
    theApp.m_bPageSplit = 0;
    if (IsEngine(theApp.m_pPreviewTable, "myisam")) {
        theApp.m_nPreviewRows = 100;
        // The windows stepped back over give back 100 records each, and at least one window is
        // always given back: going from window 3 to window 2 adds 100.
        theApp.m_nPreviewRecordsLeft += qint64(qMax(1, shown - theApp.m_nPageIndex)) * 100;
    }
    // At the first page, or with no earlier start left, Previous is disabled and the index is held
    // at 0 or above.
    if (theApp.m_nPageIndex <= 0 || theApp.m_arrPageStarts.isEmpty()) {
        m_btnPrevious->setEnabled(false);
        theApp.m_nPageIndex = qMax(0, theApp.m_nPageIndex);
    }
    m_btnNext->setEnabled(true);
    StartPageJob();
}

void CLumivaultView::OnNext()
{
    if (!theApp.m_bReady)
        return;
    MySqlRepair& repair = *theApp.m_pRepair;
    const qint32 shown = theApp.m_nPageIndex;
    qint32 next = shown + 1;
    // MyISAM rows are shown in windows of 100 records, counted down in m_nPreviewRecordsLeft. With
    // 250 left, Next leaves 150 and shows 100 rows; Next again leaves 50 and shows 50 rows; a
    // third Next does nothing.
    if (IsEngine(theApp.m_pPreviewTable, "myisam")) {
        if (theApp.m_nPreviewRecordsLeft <= 100)
            return;  // the shown window is the last one
        theApp.m_nPreviewRecordsLeft -= 100;
        // Each window's start is recorded once, when it is first reached.
        if (next >= repair.m_arrLeafPages.size())
            repair.m_arrLeafPages.append(quint64(theApp.m_nMyIsamNextPos));
        theApp.m_nPageCount = qint32(repair.m_arrLeafPages.size());
        theApp.m_nPreviewRows = qMin<qint64>(100, theApp.m_nPreviewRecordsLeft);
    } else {
        // The page after the leaf pages that the reader merged into the shown one.
        next = shown + theApp.m_bPageSplit + 1;
        if (next >= theApp.m_nPageCount)
            return;
        theApp.m_nPreviewRows = 0;
    }
    // The shown page is pushed for OnPrevious; Next stays off until a shown page enables it again.
    theApp.m_arrPageStarts.append(shown);
    theApp.m_nPageIndex = next;
    theApp.m_bPageSplit = 0;
    theApp.m_bPageRequest = 1;
    m_btnPrevious->setEnabled(true);
    m_btnNext->setEnabled(false);
    StartPageJob();
}

void CLumivaultView::keyPressEvent(QKeyEvent* event)
{
    // Return, Enter, Escape and Space are taken here and go no further up to the main window;
    // other keys get the default handling.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Space:
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}
