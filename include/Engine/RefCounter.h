#pragma once
// Intrusive reference count shared by managed textures, meshes and other
// engine objects that several holders keep alive.

#include <cstdint>

class RefCounter
{
public:
    RefCounter() = default;
    virtual ~RefCounter() = default;
    RefCounter(const RefCounter&) = delete;
    RefCounter& operator=(const RefCounter&) = delete;

    // A holder takes a reference by adding one.
    void AddRef() { ++m_iRefCount; }
    // A holder drops its reference; the last one deletes the object.
    void Release()
    {
        if (m_iRefCount-- == 1)
            delete this;
    }
    int32_t GetRefCount() const { return m_iRefCount; }

    int32_t m_iRefCount = 0;
};

// Holds one reference to a RefCounter-derived object.
template <class T>
class RefPtr
{
public:
    RefPtr() = default;
    RefPtr(T* p) : m_p(p)  // NOLINT: implicit on purpose, like a raw pointer
    {
        if (m_p)
            m_p->AddRef();
    }
    RefPtr(const RefPtr& o) : RefPtr(o.m_p) {}
    RefPtr(RefPtr&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    ~RefPtr()
    {
        if (m_p)
            m_p->Release();
    }
    RefPtr& operator=(RefPtr o) noexcept
    {
        T* old = m_p;
        m_p = o.m_p;
        o.m_p = old;
        return *this;
    }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};
