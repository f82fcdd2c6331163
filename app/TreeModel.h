/*
 * Presents nodes held as TreeItem objects to Qt's item-view interface. A view passes a
 * QModelIndex, NodeOf turns it into the TreeItem behind it, and m_rootItem is where the chain of
 * nodes starts.
 */
#pragma once

// A small fixed tree for QML tree views: four nodes in a chain under a
// hidden root, two columns, and two named roles. It has no link to the
// document.

#include <QAbstractItemModel>
#include <QList>
#include <QVariant>

class TreeItem
{
public:
    explicit TreeItem(const QList<QVariant>& data);
    ~TreeItem();
    // A copy would hold the same raw child pointers as the source, so two items would claim the
    // same children.
    TreeItem(const TreeItem&) = delete;
    TreeItem& operator=(const TreeItem&) = delete;

    void appendChild(TreeItem* child);
    TreeItem* child(int row);
    int childCount() const;
    int columnCount() const;
    QVariant data(int column) const;
    TreeItem* parentItem();
    int row() const;

private:
    QList<TreeItem*> m_childItems;
    QList<QVariant> m_itemData;
    // Stays null until a parent is set, since the constructor takes none.
    TreeItem* m_parentItem = nullptr;
};

class TreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Roles
    {
        // Qt keeps the role values below Qt::UserRole (256) for itself, so these two are 257 and
        // 258.
        NameRole = Qt::UserRole + 1,
        SimplifyRole = Qt::UserRole + 2,
    };

    explicit TreeModel(QObject* parent = nullptr);
    ~TreeModel() override;

    QModelIndex index(int row, int column,
                      const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

public slots:
    // Being a slot, this can be called from QML by name.
    QAbstractItemModel* model();

private:
    TreeItem* NodeOf(const QModelIndex& index) const;

    TreeItem* m_rootItem;
};
