// The sample tree: rows, parents, roles and the header.

#include <gtest/gtest.h>

#include "app/TreeModel.h"

// Checks a small fixed tree by walking it from the root: one top row "a", its child "aa" and that
// row's child "aaa". The indexes built on the way down serve the later checks of data, parents and
// flags, so they must come from the same model object.
TEST(TreeModel, SampleTree)
{
    TreeModel model;
    const int kName = TreeModel::NameRole;
    const int kSimplify = TreeModel::SimplifyRole;
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.columnCount(), 2);
    const QModelIndex a = model.index(0, 0);
    const QModelIndex aa = model.index(0, 0, a);
    const QModelIndex aaa = model.index(0, 0, aa);

    struct Case
    {
        QModelIndex index;
        int nRole;
        QVariant expected;
    };
    // Column 0 displays the name and column 1 the simplify text, as the two display rows for "a"
    // show. Unknown roles and the invalid index must give an empty variant, not an empty string.
    const Case cases[] = {
        {a, kName, "a"},
        {a, kSimplify, " "},
        {a, Qt::DisplayRole, "a"},
        {model.index(0, 1), Qt::DisplayRole, " "},
        {aa, kName, "aa"},
        {aa, kSimplify, "bb"},
        {aaa, kName, "aaa"},
        {aaa, kSimplify, "bbb"},
        {a, Qt::UserRole + 3, QVariant()},
        {a, Qt::DecorationRole, QVariant()},
        {QModelIndex(), kName, QVariant()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(model.data(c.index, c.nRole), c.expected) << c.nRole;

    EXPECT_EQ(model.rowCount(aaa), 0) << "the chain ends at aaa";
    EXPECT_EQ(model.rowCount(model.index(0, 1)), 0) << "only column 0 has children";
    EXPECT_FALSE(model.index(1, 0).isValid());
    EXPECT_FALSE(model.index(0, 2).isValid()) << "no column 2";
    EXPECT_FALSE(model.parent(a).isValid());
    // The parent rebuilt from the child must equal the index used on the way down, in row, column
    // and node alike.
    EXPECT_EQ(model.parent(aa), a);
    EXPECT_EQ(model.parent(aa).row(), 0);
    EXPECT_EQ(model.parent(aa).column(), 0);
    EXPECT_EQ(model.parent(aaa), aa);

    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole), QVariant("root"));
    // The header text belongs to the horizontal display role; another orientation or role gives an
    // empty variant.
    EXPECT_EQ(model.headerData(0, Qt::Vertical, Qt::DisplayRole), QVariant());
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::EditRole), QVariant());

    EXPECT_EQ(model.flags(QModelIndex()), Qt::NoItemFlags);
    EXPECT_EQ(model.flags(a), Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    const QHash<int, QByteArray> roles = model.roleNames();
    EXPECT_EQ(roles.value(kName), "name");
    EXPECT_EQ(roles.value(kSimplify), "simplify");
    EXPECT_EQ(roles.value(Qt::DisplayRole), "display");
    EXPECT_EQ(model.model(), &model);
}
