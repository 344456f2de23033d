/*
 * Counts references and decides when an object is deleted: in Release at count 0, or by the
 * checked Free.
 */
#include "counted.h"

#include <QtGlobal>

namespace modelstuff {

int TAdvInterfacedObject::AddRef()
{
    return ++m_refCount;
}

int TAdvInterfacedObject::Release()
{
    const int count = --m_refCount;
    if (count == 0 && (FreeOnLastRelease() || m_destroying))
        delete this;
    return count;
}

void TAdvInterfacedObject::AdvDestroy()
{
    // Set first, so that Release sees it. Without holders the count goes 0, 1, 0 and Release
    // deletes; with two it goes 2, 3, 2 and their last release deletes.
    m_destroying = true;
    AddRef();
    Release();
}

void TAdvInterfacedObject::AfterConstruction()
{
    // Not done through Release, which could delete the new object at 0.
    --m_refCount;
}

QString TAdvInterfacedObject::ReferenceCountMessage() const
{
    return GetClassName() + QStringLiteral(".ReferenceCount = ") + QString::number(RefCount());
}

void TAdvInterfacedObject::CheckDestroyable() const
{
    Check(RefCount() == 0, ReferenceCountMessage());
}

void TAdvInterfacedObject::Free(TAdvInterfacedObject* object)
{
    if (!object)
        return;
    object->CheckDestroyable();
    delete object;
}

void DestroyOrDefer(TAdvInterfacedObject* object) noexcept
{
    try {
        TAdvInterfacedObject::Free(object);
    } catch (const ModelError& error) {
        // Still referenced: it goes with the last reference.
        qWarning("%s", qPrintable(error.message()));
        object->AdvDestroy();
    }
}

} // namespace modelstuff
