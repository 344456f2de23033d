#pragma once
// Reference-counted objects of the model library.
//
// References (Ref<T>) are counted, but they keep an object alive only after
// it has been asked to go (AdvDestroy): ownership runs from a model to its
// prop list to its props, and from an array prop to its items. An object is
// destroyed
// - by its owner with Free(), which refuses (a contract failure, nothing
//   freed) while references to it are still held;
// - by AdvDestroy(), at once when nobody holds a reference, else when the
//   last reference is released;
// - on its last release when FreeOnLastRelease() answers true (plain counted
//   objects).
#include "modelerrors.h"

#include <QString>

#include <atomic>
#include <utility>

namespace modelstuff {

class TAdvInterfacedObject {
public:
    TAdvInterfacedObject(const TAdvInterfacedObject&) = delete;
    TAdvInterfacedObject& operator=(const TAdvInterfacedObject&) = delete;

    virtual QString GetClassName() const = 0;

    // Atomic counting of references; both answer the new count.
    int AddRef();
    int Release();
    int RefCount() const { return m_refCount.load(); }
    bool Destroying() const { return m_destroying; }

    // Destroys the object now when nobody holds a reference, otherwise when
    // the last reference is released.
    void AdvDestroy();

    // Destroys the object now. A contract failure "<class>.ReferenceCount = n"
    // when the object (or an object it owns that must go with it) is still
    // referenced; the object is then left as it was.
    static void Free(TAdvInterfacedObject* object);

    // Creates an object and ends its construction (see EndConstruction).
    template <class T, class... Args>
    static T* New(Args&&... args)
    {
        T* object = new T(std::forward<Args>(args)...);
        TAdvInterfacedObject* base = object;
        try {
            base->AfterConstruction();
        } catch (...) {
            delete base;
            throw;
        }
        return object;
    }

protected:
    // The count is 1 while the object is being constructed, so references
    // taken and released by its constructor never destroy it.
    TAdvInterfacedObject() = default;
    virtual ~TAdvInterfacedObject() = default;

    virtual bool FreeOnLastRelease() const = 0;
    // Work that needs the finished object (a model creates its props here);
    // overrides end by calling the parent's, which drops the count to 0.
    virtual void AfterConstruction();
    // Raises the destruction check's contract failure when the object may not
    // be destroyed yet.
    virtual void CheckDestroyable() const;
    // The destruction check's message for this object.
    QString ReferenceCountMessage() const;

private:
    std::atomic<int> m_refCount{1};
    bool m_destroying = false;
};

// A counted reference to an object of the library.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(T* object) : m_object(object) { if (m_object) m_object->AddRef(); }
    Ref(const Ref& other) : Ref(other.m_object) {}
    Ref(Ref&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    template <class U>
    Ref(const Ref<U>& other) : Ref(other.get()) {}
    ~Ref() { reset(); }
    Ref& operator=(Ref other) noexcept { std::swap(m_object, other.m_object); return *this; }

    void reset() { if (T* object = std::exchange(m_object, nullptr)) object->Release(); }
    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object = nullptr;
};

// The one owner of a top-level object (a model its creator frees). free()
// is the checked destruction; the destructor frees too, and when references
// are still held leaves the object to go with the last of them.
template <class T>
class Owned {
public:
    Owned() = default;
    explicit Owned(T* object) : m_object(object) {}
    Owned(Owned&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    Owned& operator=(Owned&& other) noexcept { std::swap(m_object, other.m_object); return *this; }
    ~Owned() { releaseOwnership(); }

    template <class... Args>
    static Owned make(Args&&... args) { return Owned(TAdvInterfacedObject::New<T>(std::forward<Args>(args)...)); }

    void free()
    {
        if (m_object) {
            TAdvInterfacedObject::Free(m_object);
            m_object = nullptr;
        }
    }
    // Gives the object to a new owner.
    T* release() { return std::exchange(m_object, nullptr); }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }

private:
    void releaseOwnership();
    T* m_object = nullptr;
};

void DestroyOrDefer(TAdvInterfacedObject* object) noexcept;

template <class T>
void Owned<T>::releaseOwnership()
{
    if (T* object = std::exchange(m_object, nullptr))
        DestroyOrDefer(object);
}

} // namespace modelstuff
