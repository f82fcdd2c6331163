#include "document/CSupModifier.h"

#include <QtQml>
#include <mutex>

CSupModifier::CSupModifier(QObject* parent) : QObject(parent) {}

CSupModifier* CSupModifier::Instance()
{
    static std::once_flag s_once;
    static CSupModifier* s_pInstance = nullptr;
    std::call_once(s_once, [] { s_pInstance = new CSupModifier(); });
    return s_pInstance;
}

void CSupModifier::processCmd(QString) {}

void CSupModifier::SetCurSupIdx(int) {}

void RegisterSupModifierQmlType()
{
    qmlRegisterUncreatableType<CSupModifier>("SupModifier", 1, 0, "SupModifier",
                                             "the support editor is the context property "
                                             "supModifier");
}
