#include "app/CModelTree.h"

#include <QtQml>
#include <mutex>

CModelTree::CModelTree(QObject* parent) : QObject(parent) {}

CModelTree* CModelTree::Instance()
{
    static std::once_flag s_once;
    static CModelTree* s_pInstance = nullptr;
    std::call_once(s_once, [] { s_pInstance = new CModelTree(); });
    return s_pInstance;
}

QVariantList CModelTree::getModelList()
{
    return {};
}

void RegisterModelTreeQmlType()
{
    qmlRegisterUncreatableType<CModelTree>("CModelTree", 1, 0, "CModelTree",
                                           "the model tree is the context property modelTree");
}
