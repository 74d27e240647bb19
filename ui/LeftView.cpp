/*
 * Shows the databases of the loaded data as a tree and turns clicks, keys and current-item changes
 * into preview jobs. Each item carries its kind, a pointer to its engine record and an object text
 * in custom data roles, and lookups such as TableOf, DatabaseOf and TableItem read those roles.
 * Ticks spread to the parents and children that take part in checks. A click on a table, view or
 * trigger label clears the preview and starts a CRecoveryThread job. theApp.m_bReady gates every
 * path: a job sets it to 0, and while it is 0 input is swallowed and current-item changes wait in
 * m_bFollowPending.
 */
#include "ui/LeftView.h"

#include "core/LumivaultApp.h"
#include "ui/Look.h"
#include "ui/LumivaultView.h"
#include "jobs/RecoveryThread.h"
#include "engine/MySqlRepair.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

namespace {

// Item data roles on column 0 for the kind, the record pointer (stored as an integer) and the
// object text. They sit above Qt::UserRole, so they never collide with the display, check-state or
// tooltip roles.
constexpr int kKindRole = Qt::UserRole + 1;
constexpr int kRecordRole = Qt::UserRole + 2;
constexpr int kObjectRole = Qt::UserRole + 3;

} // namespace

// Gives the view the item's own option, to find where its check box and label are drawn.
class CheckDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    using QStyledItemDelegate::initStyleOption;
};

// One headerless column. ResizeToContents without stretch sizes the column to its widest label
// rather than to the view's width. The root item is made here and is the only item ClearBelowRoot
// keeps.
CLeftView::CLeftView(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    header()->setStretchLastSection(false);
    m_pDelegate = new CheckDelegate(this);
    setItemDelegate(m_pDelegate);
    // Pictures are 5/4 of the font height. A 16 px font gives 16 * 5 / 4 = 20 px icons.
    const int side = fontMetrics().height() * 5 / 4;
    setIconSize(QSize(side, side));

    m_hRoot = new QTreeWidgetItem(this, QStringList{QStringLiteral("Lumivault")});
    SetKind(m_hRoot, ItemKind::Root);
    m_hRoot->setIcon(0, PictureFor(ItemKind::Root));
    connect(this, &QTreeWidget::currentItemChanged, this, [this] { FollowCurrentItem(); });
}

// Skips the item already shown, or no item. While a job runs or a save is requested, it only notes
// the change in m_bFollowPending instead of starting a second job.
void CLeftView::FollowCurrentItem()
{
    QTreeWidgetItem* item = currentItem();
    if (!item || item == m_hLastItem) {
        m_bFollowPending = false;
        return;
    }
    if (!theApp.m_bReady || theApp.m_bSaveRequested) {
        m_bFollowPending = true;
        return;
    }
    m_bFollowPending = false;
    OnLabelClick(item);
}

// Root and any kind not listed fall back to the root picture. Each call renders the SVG anew at
// the current icon width.
QIcon CLeftView::PictureFor(ItemKind kind) const
{
    const char* name = "tree-root";
    switch (kind) {
    case ItemKind::Database: name = "tree-database"; break;
    case ItemKind::TablesGroup:
    case ItemKind::ViewsGroup:
    case ItemKind::TriggersGroup: name = "tree-group"; break;
    case ItemKind::Table: name = "tree-table"; break;
    case ItemKind::View: name = "tree-view"; break;
    case ItemKind::Trigger: name = "tree-trigger"; break;
    default: break;
    }
    return QIcon(look::Picture(QString::fromLatin1(name), iconSize().width()));
}

// Whole, and any value not listed, use the plain table picture.
QIcon CLeftView::TablePicture(TableOutcome found) const
{
    switch (found) {
    case TableOutcome::Damaged: return QIcon(look::Picture(QStringLiteral("tree-table-damaged"), iconSize().width()));
    case TableOutcome::Failed: return QIcon(look::Picture(QStringLiteral("tree-table-unreadable"), iconSize().width()));
    case TableOutcome::Whole: break;
    }
    return PictureFor(ItemKind::Table);
}

void CLeftView::MarkTable(QTreeWidgetItem* item, const TableInformation* table) const
{
    // A Whole outcome leaves the item as it is, keeping whatever picture and tooltip it already
    // has.
    if (!item || !table || table->nRepairOutcome == TableOutcome::Whole)
        return;
    item->setIcon(0, TablePicture(table->nRepairOutcome));
    const QString heading = table->nRepairOutcome == TableOutcome::Failed ? QStringLiteral("Its rows cannot be read: ")
                                                                          : QStringLiteral("Its files are damaged: ");
    // As a paragraph, which the tooltip wraps: the reasons may be longer than the screen is wide.
    const QString text = heading + table->arrRepairProblems.join(QStringLiteral("; ")) + QLatin1Char('.');
    // The <p> wrapper makes Qt treat the tooltip as rich text. The escaping keeps characters such
    // as < in the reasons from being read as markup.
    item->setToolTip(0, QStringLiteral("<p>") + text.toHtmlEscaped() + QStringLiteral("</p>"));
}

void CLeftView::MarkView(QTreeWidgetItem* item, const MySqlInfo* database, const QString& viewFile) const
{
    // The iterator is looked up only when database is given. The default iterator used otherwise
    // is never dereferenced, because the null check below returns first.
    const auto found = database ? database->mapViewDamage.constFind(viewFile) : QHash<QString, MySqlInfo::ViewDamage>::const_iterator();
    if (!item || !database || found == database->mapViewDamage.constEnd())
        return;
    // A view read from the copy of its text is saved whole; one whose text no copy vouches for is not.
    const bool saved = found->check == ViewTextCheck::ReadFromCopy;
    item->setIcon(0, QIcon(look::Picture(saved ? QStringLiteral("tree-view-damaged") : QStringLiteral("tree-view-unreadable"),
                                         iconSize().width())));
    const QString text = QStringLiteral("Its file is damaged: ") + found->what
        + (saved ? QStringLiteral(".") : QStringLiteral("; a save leaves it out."));
    item->setToolTip(0, QStringLiteral("<p>") + text.toHtmlEscaped() + QStringLiteral("</p>"));
}

// A linear walk from the root to databases, then Tables groups, then tables, comparing record
// pointers. With database null, every database is searched and the first match wins.
QTreeWidgetItem* CLeftView::TableItem(const TableInformation* table, const MySqlInfo* database) const
{
    if (!table || !m_hRoot)
        return nullptr;
    for (int d = 0; d < m_hRoot->childCount(); ++d) {
        QTreeWidgetItem* dbItem = m_hRoot->child(d);
        if (database && DatabaseOf(dbItem) != database)
            continue;
        for (int g = 0; g < dbItem->childCount(); ++g) {
            QTreeWidgetItem* group = dbItem->child(g);
            if (Kind(group) != ItemKind::TablesGroup)
                continue;
            for (int t = 0; t < group->childCount(); ++t)
                if (TableOf(group->child(t)) == table)
                    return group->child(t);
        }
    }
    return nullptr;
}

ItemKind CLeftView::Kind(const QTreeWidgetItem* item)
{
    // A null item yields ItemKind(0), which matches no enumerator because Root starts at 1. An
    // item never given a kind also reads 0, since an invalid variant converts to 0.
    return item ? ItemKind(item->data(0, kKindRole).toInt()) : ItemKind(0);
}

void CLeftView::SetKind(QTreeWidgetItem* item, ItemKind kind)
{
    item->setData(0, kKindRole, int(kind));
}

// Maps Qt's check role onto the 0..3 codes. An item with no check-state data has no check box and
// reads 0. Any state other than Unchecked or Checked reads 3.
int CLeftView::StateImage(const QTreeWidgetItem* item)
{
    if (!item)
        return 0;
    const QVariant v = item->data(0, Qt::CheckStateRole);
    if (!v.isValid())
        return 0;
    switch (Qt::CheckState(v.toInt())) {
    case Qt::Unchecked: return 1;
    case Qt::Checked: return 2;
    default: return 3;
    }
}

void CLeftView::SetStateImage(QTreeWidgetItem* item, int state)
{
    // Codes 1..3 map back to Qt check states. 0, or any other number, removes the role and with it
    // the check box.
    switch (state) {
    case 1: item->setData(0, Qt::CheckStateRole, int(Qt::Unchecked)); break;
    case 2: item->setData(0, Qt::CheckStateRole, int(Qt::Checked)); break;
    case 3: item->setData(0, Qt::CheckStateRole, int(Qt::PartiallyChecked)); break;
    default: item->setData(0, Qt::CheckStateRole, QVariant()); break;
    }
}

// The tree does not own the record. DatabaseOf and TableOf cast the stored number back, so the
// record has to stay alive as long as the item holds it.
void CLeftView::SetRecord(QTreeWidgetItem* item, void* record)
{
    item->setData(0, kRecordRole, QVariant::fromValue(reinterpret_cast<quintptr>(record)));
}

void CLeftView::SetObject(QTreeWidgetItem* item, const QString& object)
{
    item->setData(0, kObjectRole, object);
}

MySqlInfo* CLeftView::DatabaseOf(const QTreeWidgetItem* item)
{
    // Climbs to the nearest Database ancestor, so any item inside a database finds it. The root
    // and items outside a database yield null.
    while (item && Kind(item) != ItemKind::Database)
        item = item->parent();
    return item ? reinterpret_cast<MySqlInfo*>(item->data(0, kRecordRole).value<quintptr>()) : nullptr;
}

TableInformation* CLeftView::TableOf(const QTreeWidgetItem* item)
{
    // Only Table items hold a TableInformation pointer. Other kinds keep different records under
    // the same role.
    if (Kind(item) != ItemKind::Table)
        return nullptr;
    return reinterpret_cast<TableInformation*>(item->data(0, kRecordRole).value<quintptr>());
}

QString CLeftView::ObjectOf(const QTreeWidgetItem* item)
{
    return item ? item->data(0, kObjectRole).toString() : QString();
}

// The Views and Triggers groups and their items have no check boxes that count, so ticks never
// reach or come from them.
bool CLeftView::TakesPartInChecks(const QTreeWidgetItem* item) const
{
    switch (Kind(item)) {
    case ItemKind::Root:
    case ItemKind::Database:
    case ItemKind::TablesGroup:
    case ItemKind::Table:
        return true;
    default:
        return false;
    }
}

// Recomputes every ancestor from the nearest one up, stopping at the first that does not take
// part. For example, tables at 2, 1 and 2 make their Tables group 3 (neither all unchecked nor all
// checked), and the database above then also becomes 3. A parent with no counting children ends at
// 1.
void CLeftView::UpdateParentCheckStates(QTreeWidgetItem* item)
{
    for (QTreeWidgetItem* parent = item ? item->parent() : nullptr; parent; parent = parent->parent()) {
        if (!TakesPartInChecks(parent))
            return;
        bool allUnchecked = true;
        bool allChecked = true;
        for (int i = 0; i < parent->childCount(); ++i) {
            const QTreeWidgetItem* child = parent->child(i);
            if (!TakesPartInChecks(child))
                continue;  // the Views and Triggers groups have no say
            const int state = StateImage(child);
            if (state != 1)
                allUnchecked = false;
            if (state == 1 || state == 3)
                allChecked = false;
        }
        SetStateImage(parent, allUnchecked ? 1 : allChecked ? 2 : 3);
    }
}

// Copies the item's state down through every counting descendant, depth first.
void CLeftView::SetChildrenCheckState(QTreeWidgetItem* item)
{
    if (!item || !TakesPartInChecks(item))
        return;
    const int state = StateImage(item);
    for (int i = 0; i < item->childCount(); ++i) {
        QTreeWidgetItem* child = item->child(i);
        if (!TakesPartInChecks(child))
            continue;
        SetStateImage(child, state);
        SetChildrenCheckState(child);
    }
}

void CLeftView::OnCheckBoxClick(QTreeWidgetItem* item)
{
    const int state = StateImage(item);
    if (state == 0 || !TakesPartInChecks(item))
        return;
    // 1 becomes 2, and both 2 and 3 become 1, so a click on a partly checked item clears it and
    // its whole subtree.
    SetStateImage(item, state == 1 ? 2 : 1);
    UpdateParentCheckStates(item);
    SetChildrenCheckState(item);
}

void CLeftView::ClearBelowRoot()
{
    // The remembered items are forgotten first, because they would dangle once the children are
    // deleted.
    m_hClicked = nullptr;
    m_hLastItem = nullptr;
    m_bFollowPending = false;
    if (!m_hRoot)
        return;
    // The items go without asking the preview to follow them.
    const QSignalBlocker quiet(this);
    // Moving the current item and deleting items would otherwise emit currentItemChanged and start
    // a job for items about to vanish.
    if (currentItem() && currentItem() != m_hRoot)
        setCurrentItem(m_hRoot);
    const QList<QTreeWidgetItem*> children = m_hRoot->takeChildren();
    qDeleteAll(children);
}

void CLeftView::mousePressEvent(QMouseEvent* event)
{
    // m_hClicked is set before the ready check, so it records presses made during a job too.
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    m_hClicked = item;
    // The paging state is left alone here: the job a label click starts resets it, and a press on
    // a check box or an expand button must not move the pages of the table still shown.
    if (!theApp.m_bReady) {
        // While a job runs the selection stays where it is.
        event->accept();
        return;
    }
    if (!item) {
        clearSelection();
        setCurrentItem(nullptr);
        return;
    }
    // Builds the same style option the delegate paints with, so the hit areas match where the
    // check box and label actually appear.
    const QModelIndex index = indexFromItem(item);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    option.widget = this;
    m_pDelegate->initStyleOption(&option, index);
    const QRect check = style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
    const QRect text = style()->subElementRect(QStyle::SE_ItemViewItemText, &option, this);
    const QPoint at = event->position().toPoint();
    // Right and middle presses keep the tree's default selection handling.
    if (event->button() != Qt::LeftButton) {
        QTreeWidget::mousePressEvent(event);
        return;
    }
    if (StateImage(item) != 0 && check.contains(at)) {
        // A tick leaves the current item, and so the preview, where they are.
        OnCheckBoxClick(item);
        return;
    }
    // The second test accepts a press anywhere across the label's full text width, even where the
    // text rectangle is narrower. For example, text.left() = 40 and a 90 px label accept x from 40
    // to 130.
    if (text.contains(at) || (at.x() >= text.left() && at.x() <= text.left() + fontMetrics().horizontalAdvance(item->text(0)))) {
        setCurrentItem(item);
        // When setCurrentItem changed the current item, the signal has already run
        // FollowCurrentItem, and this call finds the item as m_hLastItem and returns. The call
        // matters when the item was already current and no signal fired.
        if (!theApp.m_bSaveRequested)
            OnLabelClick(item);
        return;
    }
    // The expand button and the picture keep their own behaviour.
    QTreeWidget::mousePressEvent(event);
}

// The base handler is not called, so no expand toggle or itemDoubleClicked happens.
void CLeftView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click does what two presses do; it never toggles an item's expansion by itself.
    mousePressEvent(event);
}

void CLeftView::keyPressEvent(QKeyEvent* event)
{
    // While a job runs every key is swallowed, arrows included, so the current item cannot move.
    if (!theApp.m_bReady) {
        event->accept();
        return;
    }
    // Space ticks as a press on the check box does, with the parents and children following;
    // the item view's own toggle would change the one item alone.
    if (event->key() == Qt::Key_Space && !(event->modifiers() & ~Qt::KeypadModifier)) {
        event->accept();
        if (currentItem())
            OnCheckBoxClick(currentItem());
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void CLeftView::OnLabelClick(QTreeWidgetItem* item)
{
    // Nothing happens with no repair loaded, an empty tree or while a job runs.
    if (!theApp.m_pRepair || !m_hRoot || m_hRoot->childCount() == 0 || !item)
        return;
    if (!theApp.m_bReady)
        return;
    // The previous thread pointer and stop flag are reset before the next job is chosen.
    theApp.m_pRecoveryThread = nullptr;
    theApp.m_bStopRequested = 0;

    // The same item clicked again shows what is already shown.
    const bool sameAsLast = item == m_hLastItem;
    m_hLastItem = item;
    theApp.m_bFirstTreeClick = 0;
    if (sameAsLast)
        return;

    const ItemKind kind = Kind(item);
    // Root, database and group items show the idle picture instead of starting a job.
    if (kind != ItemKind::Table && kind != ItemKind::View && kind != ItemKind::Trigger) {
        if (m_pPreview) {
            m_pPreview->DestroyTableTabs();
            m_pPreview->ShowIdlePicture();
        }
        return;
    }
    if (kind == ItemKind::Table) {
        TableInformation* table = TableOf(item);
        if (!table)
            return;
        if (m_pPreview) {
            m_pPreview->DestroyTableTabs();
            m_pPreview->CreateTableTabs();
        }
        CRecoveryThread* thread = CRecoveryThread::Create();
        theApp.m_pRecoveryThread = thread;
        thread->m_bTableJob = 1;
        thread->m_hWndTarget = theApp.m_pMainWnd;
        thread->m_posTable = table;
        // m_bReady drops before Resume, so input is already blocked when the thread starts.
        theApp.m_bReady = 0;
        thread->Resume();
        return;
    }
    StartTextJob(item, kind == ItemKind::View);
}

void CLeftView::StartTextJob(QTreeWidgetItem* item, bool view)
{
    if (m_pPreview) {
        m_pPreview->DestroyTableTabs();
        m_pPreview->ShowTextPane();
    }
    CRecoveryThread* thread = CRecoveryThread::Create();
    theApp.m_pRecoveryThread = thread;
    thread->m_strObject = ObjectOf(item);
    (view ? thread->m_bViewJob : thread->m_bTriggerJob) = 1;
    thread->m_hWndTarget = theApp.m_pMainWnd;
    theApp.m_bReady = 0;
    thread->Resume();
}
