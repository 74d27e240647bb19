#pragma once
// CLeftView: the database tree left of the preview. Root, databases, the groups "Tables",
// "Views" and "Triggers", and their objects. Each item knows its kind and carries a reference to
// its engine record, so clicks, check boxes and the save selection never go by labels or
// positions. Check states: 0 no check box, 1 unchecked, 2 checked, 3 partly checked.

#include <QTreeWidget>

struct MySqlInfo;
struct TableInformation;
enum class TableOutcome : quint8;
class CLumivaultView;

enum class ItemKind { Root = 1, Database, TablesGroup, ViewsGroup, TriggersGroup, Table, View, Trigger };

class CLeftView : public QTreeWidget {
    Q_OBJECT
public:
    explicit CLeftView(QWidget* parent = nullptr);
    void SetPreview(CLumivaultView* view) { m_pPreview = view; }

    static ItemKind Kind(const QTreeWidgetItem* item);
    static void SetKind(QTreeWidgetItem* item, ItemKind kind);
    static int StateImage(const QTreeWidgetItem* item);
    static void SetStateImage(QTreeWidgetItem* item, int state);
    static MySqlInfo* DatabaseOf(const QTreeWidgetItem* item);
    static TableInformation* TableOf(const QTreeWidgetItem* item);
    // Road 5: the .frm or .TRG path; road 8: the definition text.
    static QString ObjectOf(const QTreeWidgetItem* item);
    static void SetRecord(QTreeWidgetItem* item, void* record);
    static void SetObject(QTreeWidgetItem* item, const QString& object);

    // A press on an item's check box.
    void OnCheckBoxClick(QTreeWidgetItem* item);
    // A press on an item's label while no job runs and no save is pending.
    void OnLabelClick(QTreeWidgetItem* item);
    // Shows the current item in the preview, the properties and the log, however it became
    // current (mouse, keyboard, a find, a right-click). While a job runs it waits for the job's end.
    void FollowCurrentItem();
    void UpdateParentCheckStates(QTreeWidgetItem* item);
    void SetChildrenCheckState(QTreeWidgetItem* item);
    // Deletes every item below the root and forgets the remembered click.
    void ClearBelowRoot();
    QIcon PictureFor(ItemKind kind) const;
    // A table item's picture for what the Repair's look at its files found: the table's own when
    // they are whole, marked as damaged, or as unreadable.
    QIcon TablePicture(TableOutcome found) const;
    // Marks a table item by what the readings of its files found (the Repair's look, previews and
    // saves): its picture, and a tooltip with the reasons. A marked table keeps its check box:
    // what can be read of it can be saved.
    void MarkTable(QTreeWidgetItem* item, const TableInformation* table) const;
    // Marks a view item of database whose file the Repair's look found damaged (its picture and a
    // tooltip saying what was found); leaves it as it is when the file is sound.
    void MarkView(QTreeWidgetItem* item, const MySqlInfo* database, const QString& viewFile) const;
    // The item of a table record, under the database item of database when one is given; null
    // when the tree shows none.
    QTreeWidgetItem* TableItem(const TableInformation* table, const MySqlInfo* database = nullptr) const;

    QTreeWidgetItem* m_hRoot = nullptr;
    QTreeWidgetItem* m_hClicked = nullptr;
    QTreeWidgetItem* m_hLastItem = nullptr;
    // The current item changed while a job ran; it is shown when the job ends.
    bool m_bFollowPending = false;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool TakesPartInChecks(const QTreeWidgetItem* item) const;
    void StartTextJob(QTreeWidgetItem* item, bool view);
    CLumivaultView* m_pPreview = nullptr;
    class CheckDelegate* m_pDelegate = nullptr;
};
