#pragma once
// Shared vertex and index buffer pools.
//
// Meshes, fonts, overlays and screen quads do not create Direct3D buffers
// themselves: they ask a pool for a CManagedBuffer, a slice of a large
// shared buffer that keeps a CPU copy of its contents. Slices with the same
// format, usage and pool live one after another in one Direct3D buffer; the
// pool grows it in blocks of GrowElements, uploads only what changed,
// repacks when slices die and, after a device loss, builds every buffer
// again from the CPU copies at the next use.
//
// Typical use:
//   auto vb = CVertexBufferManager::Instance()->CreateBuffer(bytes, fvf, 0, D3DPOOL_DEFAULT, false, "mesh");
//   memcpy(vb->Lock(true), vertices, bytes);
//   device->SetStreamSource(0, vb->GetBuffer(), vb->GetOffset(), vb->GetStride());
//   device->SetIndices(ib->GetBuffer());  ... start index ib->GetStartIndex()
//
// The pools are device objects (told of device loss through OnLostDevice)
// and lazily created singletons; the application destroys them with
// DestroyInstance when it deletes its device objects (vertex pool first),
// otherwise they are destroyed at process exit. Main thread only.

#include "Engine/DeviceObject.h"

#include <d3d9.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <new>
#include <string>
#include <vector>

// A lazily created process-wide instance of T.
template <class T>
class singleton
{
public:
    static T* Instance()
    {
        if (!s_pInstance)
            s_pInstance = new T;
        return s_pInstance;
    }
    static bool Exists() { return s_pInstance != nullptr; }
    // Deletes the instance; the next Instance call makes a new one.
    static void DestroyInstance()
    {
        T* p = s_pInstance;
        s_pInstance = nullptr;
        delete p;
    }

protected:
    static T* s_pInstance;
};

template <class T>
T* singleton<T>::s_pInstance = nullptr;

// Storage of a CPU copy, aligned for SIMD copies.
template <class T>
struct TAlignedAllocator
{
    using value_type = T;
    TAlignedAllocator() = default;
    template <class U>
    TAlignedAllocator(const TAlignedAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(16))); }
    void deallocate(T* p, size_t) { ::operator delete(p, std::align_val_t(16)); }
    template <class U>
    bool operator==(const TAlignedAllocator<U>&) const { return true; }
};

// What differs between the vertex pool and the index pool.
template <class Buffer>
struct TBufferTraits;

template <>
struct TBufferTraits<IDirect3DVertexBuffer9*>
{
    using Format = DWORD;  // FVF
    static constexpr unsigned long kMaxElements = 4294967295ul;
    static constexpr unsigned long kGrowElements = 5000;
};

template <>
struct TBufferTraits<IDirect3DIndexBuffer9*>
{
    using Format = D3DFORMAT;
    static constexpr unsigned long kMaxElements = 1000000;
    static constexpr unsigned long kGrowElements = 40000;
};

template <class Buffer>
struct TBufferInfo;

// One slice of a shared buffer.
template <class Buffer>
class CManagedBuffer
{
public:
    using Format = typename TBufferTraits<Buffer>::Format;

    CManagedBuffer(UINT size, Format format, DWORD usage, D3DPOOL pool, bool standalone, std::string name);

    // The CPU copy (null for an empty slice). With write set the slice is
    // uploaded again at its next Update; nothing reaches the Direct3D
    // buffer before that.
    void* Lock(bool write);
    // Uploads the slice's shared buffer when this slice is not uploaded.
    void Update();
    // The Direct3D buffer after an Update; null while it cannot be made.
    Buffer GetBuffer();
    // Byte offset of the slice in the buffer (vertex slices).
    UINT GetOffset();
    // Offset in elements (index slices: the start index).
    UINT GetStartIndex();

    UINT GetSize() const { return static_cast<UINT>(m_Data.size()); }
    UINT GetCount() const { return m_uCount; }
    UINT GetStride() const { return m_uStride; }
    Format GetFormat() const { return m_Format; }
    DWORD GetUsage() const { return m_dwUsage; }
    D3DPOOL GetPool() const { return m_Pool; }
    bool IsStandalone() const { return m_bStandalone; }
    bool IsUploaded() const { return m_bUploaded; }
    const std::string& GetName() const { return m_strName; }
    // The slice's pool has been destroyed: it can no longer be uploaded.
    bool IsOrphaned() const { return m_Info.expired(); }

    // Members below are the pool's (the upload writes them).
    std::vector<uint8_t, TAlignedAllocator<uint8_t>> m_Data;
    std::weak_ptr<TBufferInfo<Buffer>> m_Info;
    Buffer m_pBuffer = nullptr;  // the buffer last uploaded into; not a reference
    UINT m_uOffset = 0;
    bool m_bUploaded = false;
    bool m_bStandalone;
    Format m_Format;
    DWORD m_dwUsage;
    D3DPOOL m_Pool;
    UINT m_uStride;
    UINT m_uCount;
    std::string m_strName;
};

// One shared Direct3D buffer and its slices in buffer order.
template <class Buffer>
struct TBufferInfo
{
    using Format = typename TBufferTraits<Buffer>::Format;

    ~TBufferInfo();
    // Grows the buffer when needed and uploads what changed.
    void UpdateManagedBuffers();

    UINT uBytesNeeded = 0;
    UINT uCapacity = 0;
    DWORD dwUsage = 0;
    D3DPOOL Pool = D3DPOOL_DEFAULT;
    Format format{};
    Buffer pBuffer = nullptr;
    UINT uStride = 1;
    UINT uElements = 0;
    bool bAllUploaded = false;
    std::list<std::weak_ptr<CManagedBuffer<Buffer>>> Slices;
};

template <class Buffer,
          class Format = typename TBufferTraits<Buffer>::Format,
          unsigned long MaxElements = TBufferTraits<Buffer>::kMaxElements,
          unsigned long GrowElements = TBufferTraits<Buffer>::kGrowElements>
class CBufferManager : public singleton<CBufferManager<Buffer, Format, MaxElements, GrowElements>>,
                       public CDeviceObject
{
public:
    using TBufferInfo = ::TBufferInfo<Buffer>;
    using CManagedBuffer = ::CManagedBuffer<Buffer>;

    CBufferManager() = default;
    ~CBufferManager() override = default;

    // A zero-filled slice of size bytes. It gets a Direct3D buffer of its
    // own when standalone is set or when the device cannot draw from stream
    // offsets; otherwise it joins the first shared buffer of the same
    // format, usage and pool (index buffers: while that keeps it at or
    // below MaxElements indices).
    std::shared_ptr<CManagedBuffer> CreateBuffer(UINT size, Format format, DWORD usage, D3DPOOL pool,
                                                 bool standalone, const std::string& name);

    // Releases every Direct3D buffer; the next Update of any slice makes
    // its buffer again from the CPU copies.
    void OnLostDevice() override;

    const std::vector<std::shared_ptr<TBufferInfo>>& GetBufferInfos() const { return m_Infos; }

private:
    std::vector<std::shared_ptr<TBufferInfo>> m_Infos;
};

using CVertexBufferManager = CBufferManager<IDirect3DVertexBuffer9*>;
using CIndexBufferManager = CBufferManager<IDirect3DIndexBuffer9*>;
using CManagedVertexBuffer = CManagedBuffer<IDirect3DVertexBuffer9*>;
using CManagedIndexBuffer = CManagedBuffer<IDirect3DIndexBuffer9*>;

extern template class CManagedBuffer<IDirect3DVertexBuffer9*>;
extern template class CManagedBuffer<IDirect3DIndexBuffer9*>;
extern template struct TBufferInfo<IDirect3DVertexBuffer9*>;
extern template struct TBufferInfo<IDirect3DIndexBuffer9*>;
extern template class CBufferManager<IDirect3DVertexBuffer9*>;
extern template class CBufferManager<IDirect3DIndexBuffer9*>;
