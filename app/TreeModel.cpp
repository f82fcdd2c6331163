/*
 * Presents a tree of items to QML and Qt views through the item model interface. The model owns a
 * hidden root item; every valid index carries a pointer to its item, and an invalid index stands
 * for the root. The constructor fills in a fixed chain of three nested items, and nothing here
 * changes the tree afterwards.
 */
#include "app/TreeModel.h"

#include "foundation/assertreport.h"

TreeItem::TreeItem(const QList<QVariant>& data) : m_itemData(data) {}

TreeItem::~TreeItem()
{
    // Each child deletes its own children in turn, so deleting the root frees the whole tree.
    qDeleteAll(m_childItems);
}

void TreeItem::appendChild(TreeItem* child)
{
    // The parent owns the child from here on; a child appended to two parents would be deleted
    // twice.
    child->m_parentItem = this;
    m_childItems.append(child);
}

TreeItem* TreeItem::child(int row)
{
    if (row < 0 || row >= m_childItems.size())
        return nullptr;
    return m_childItems.at(row);
}

int TreeItem::childCount() const
{
    return m_childItems.size();
}

int TreeItem::columnCount() const
{
    return m_itemData.size();
}

QVariant TreeItem::data(int column) const
{
    if (column < 0 || column >= m_itemData.size())
        return QVariant();
    return m_itemData.at(column);
}

TreeItem* TreeItem::parentItem()
{
    // The root has no parent and must not be asked for one.
    HV_ASSERT(m_parentItem);
    return m_parentItem;
}

int TreeItem::row() const
{
    if (!m_parentItem)
        return 0;
    return m_parentItem->m_childItems.indexOf(const_cast<TreeItem*>(this));
}

TreeModel::TreeModel(QObject* parent)
    : QAbstractItemModel(parent), m_rootItem(new TreeItem({"root", "root"}))
{
    auto* first = new TreeItem({"a", " "});
    auto* second = new TreeItem({"aa", "bb"});
    auto* third = new TreeItem({"aaa", "bbb"});
    m_rootItem->appendChild(first);
    first->appendChild(second);
    second->appendChild(third);
}

TreeModel::~TreeModel()
{
    delete m_rootItem;
}

TreeItem* TreeModel::NodeOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<TreeItem*>(index.internalPointer()) : m_rootItem;
}

QModelIndex TreeModel::index(int row, int column, const QModelIndex& parent) const
{
    // Checks row and column against the parent's counts, so the child lookup below stays in range.
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    TreeItem* child = NodeOf(parent)->child(row);
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex TreeModel::parent(const QModelIndex& index) const
{
    if (!index.isValid())
        return QModelIndex();
    TreeItem* parentItem = NodeOf(index)->parentItem();
    // The root is never shown as an index: the parent of "a" is invalid, while that of "aa" is the
    // index of "a" at row 0, column 0.
    if (!parentItem || parentItem == m_rootItem)
        return QModelIndex();
    return createIndex(parentItem->row(), 0, parentItem);
}

int TreeModel::rowCount(const QModelIndex& parent) const
{
    // By Qt's convention only column 0 has children, which matches the column given out by
    // parent().
    if (parent.column() > 0)
        return 0;
    return NodeOf(parent)->childCount();
}

int TreeModel::columnCount(const QModelIndex& parent) const
{
    return NodeOf(parent)->columnCount();
}

QVariant TreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    int column = -1;
    // The named roles ignore the index's column: on the row of "aa", NameRole gives "aa" and
    // SimplifyRole "bb" from either column.
    if (role == NameRole)
        column = 0;
    else if (role == SimplifyRole)
        column = 1;
    else if (role == Qt::DisplayRole)
        column = index.column();
    else
        return QVariant();
    return NodeOf(index)->data(column);
}

QVariant TreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The root's own data serves as the column titles; a section out of range gives an empty
    // value.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_rootItem->data(section);
    return QVariant();
}

Qt::ItemFlags TreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QHash<int, QByteArray> TreeModel::roleNames() const
{
    // Starting from the base names keeps "display" and the other standard roles usable in QML.
    QHash<int, QByteArray> names = QAbstractItemModel::roleNames();
    names.insert(NameRole, "name");
    names.insert(SimplifyRole, "simplify");
    return names;
}

QAbstractItemModel* TreeModel::model()
{
    return this;
}
