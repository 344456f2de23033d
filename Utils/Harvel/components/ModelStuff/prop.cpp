/*
 * Sets props up and clones them through the virtual methods of their own class.
 */
#include "prop.h"

namespace modelstuff {

void TProp::SetupProp(const QString& name, TModel* owner, const PropInfo* propInfo,
                      bool standalone, bool readOnly, bool calculated)
{
    m_name = name;
    m_owner = owner;
    m_propInfo = propInfo;
    m_standalone = standalone;
    m_readOnly = readOnly;
    m_calculated = calculated;
    // Set before Initialize, so an override already sees an initialized prop.
    m_initialized = true;
    Initialize();
}

TProp* CloneProp(TProp& prop)
{
    TProp* clone = prop.Create();
    try {
        prop.AssignTo(clone, false);
    } catch (...) {
        // The caller never receives a half-copied clone.
        TAdvInterfacedObject::Free(clone);
        throw;
    }
    return clone;
}

} // namespace modelstuff
