/*
 * Packs many small slices of vertex or index data into shared Direct3D buffers. CreateBuffer
 * assigns a slice to an info of matching format, usage and pool; the data stays in system memory
 * until a getter of the slice calls Update, and the info then uploads whatever changed. Infos are
 * owned by the manager and slices by their users, with weak links both ways, so either side may go
 * first. OnLostDevice drops the device buffers but keeps the data, and the next getter builds them
 * again.
 */
#include "Engine/BufferManager.h"

#include "Engine/DXError.h"
#include "Engine/Log.h"
#include "Engine/RenderStateManager.h"
#include "Engine/StartupOrder.h"

#include <d3dx9.h>

#include <climits>
#include <cstring>

namespace
{
// What the upload of each pool calls on the render-state manager.
struct CVertexOps
{
    static constexpr const char* kUpdateName =
        "CBufferManager<struct IDirect3DVertexBuffer9 *,unsigned long,4294967295,5000>::TBufferInfo::UpdateManagedBuffers";
    static HRESULT Create(CRenderStateManager* m, UINT size, DWORD usage, DWORD fvf, D3DPOOL pool,
                          IDirect3DVertexBuffer9** out)
    {
        return m->CreateTrackedVertexBuffer(size, usage, fvf, pool, out, nullptr);
    }
    static void Released(CRenderStateManager* m, UINT size) { m->OnVertexBufferReleased(size); }
    static UINT Stride(DWORD fvf)
    {
        // Buffers drawn through vertex declarations have no FVF: their
        // slices are counted in bytes.
        UINT size = D3DXGetFVFVertexSize(fvf);
        return size ? size : 1;
    }
};

struct CIndexOps
{
    static constexpr const char* kUpdateName =
        "CBufferManager<struct IDirect3DIndexBuffer9 *,enum _D3DFORMAT,1000000,40000>::TBufferInfo::UpdateManagedBuffers";
    static HRESULT Create(CRenderStateManager* m, UINT size, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DIndexBuffer9** out)
    {
        return m->CreateTrackedIndexBuffer(size, usage, format, pool, out, nullptr);
    }
    static void Released(CRenderStateManager* m, UINT size) { m->OnIndexBufferReleased(size); }
    // Formats other than D3DFMT_INDEX16 count as 32-bit indices.
    static UINT Stride(D3DFORMAT format) { return format == D3DFMT_INDEX16 ? 2 : 4; }
};

// Selects the calls by buffer type at compile time. The general template has no body, so an
// unsupported buffer type fails to compile.
template <class Buffer>
struct TOps;
template <>
struct TOps<IDirect3DVertexBuffer9*> : CVertexOps
{
};
template <>
struct TOps<IDirect3DIndexBuffer9*> : CIndexOps
{
};

// Counts a buffer as released (the manager may be gone at exit).
template <class Buffer>
void CountReleased(UINT size)
{
    // A size of 0 means that no buffer was created, so there is nothing to count back.
    if (size)
        if (CRenderStateManager* m = CRenderStateManager::InstanceIfExists())
            TOps<Buffer>::Released(m, size);
}
}

// ---- slices ---------------------------------------------------------------------

template <class Buffer>
CManagedBuffer<Buffer>::CManagedBuffer(UINT size, Format format, DWORD usage, D3DPOOL pool, bool standalone,
                                       std::string name)
    : m_Data(size, 0), m_bStandalone(standalone), m_Format(format), m_dwUsage(usage), m_Pool(pool),
      m_uStride(TOps<Buffer>::Stride(format)), m_uCount(size / m_uStride), m_strName(std::move(name))
{
}

template <class Buffer>
void* CManagedBuffer<Buffer>::Lock(bool write)
{
    // The slice is marked as changed when it is locked, not when writing ends. The caller must
    // finish writing before the next getter, which would upload the data as it stands and mark it
    // clean; later writes need a new Lock(true). An empty slice gives null.
    if (write)
    {
        m_bUploaded = false;
        if (auto info = m_Info.lock())
            info->bAllUploaded = false;
    }
    return m_Data.empty() ? nullptr : m_Data.data();
}

template <class Buffer>
void CManagedBuffer<Buffer>::Update()
{
    if (m_bUploaded)
        return;
    // A slice whose pool is gone has nothing to upload into.
    if (auto info = m_Info.lock())
        info->UpdateManagedBuffers();
}

// The result can be null if the buffer could not be created, and no reference is added for the
// caller.
template <class Buffer>
Buffer CManagedBuffer<Buffer>::GetBuffer()
{
    Update();
    return m_pBuffer;
}

// An upload can move a slice when others before it have died, so ask again for each draw instead
// of keeping the offset.
template <class Buffer>
UINT CManagedBuffer<Buffer>::GetOffset()
{
    Update();
    return m_uOffset;
}

template <class Buffer>
UINT CManagedBuffer<Buffer>::GetStartIndex()
{
    Update();
    // Turns bytes into elements: offset 96 with a stride of 32 gives 3. With a stride of 1, for
    // vertices without an FVF, the result is still in bytes.
    return m_uOffset / m_uStride;
}

// ---- shared buffers -------------------------------------------------------------------

template <class Buffer>
TBufferInfo<Buffer>::~TBufferInfo()
{
    // Slices that outlive their pool must not hand out the released buffer.
    for (auto& weak : Slices)
        if (auto s = weak.lock())
        {
            s->m_pBuffer = nullptr;
            s->m_bUploaded = false;
        }
    if (pBuffer)
        pBuffer->Release();
}

// Brings the shared buffer up to date for its slices: releases it if none are left, grows it if it
// is too small, finds the smallest range to rewrite, copies that range and drops dead slices on
// the way.
template <class Buffer>
void TBufferInfo<Buffer>::UpdateManagedBuffers()
{
    CRenderStateManager* manager = CRenderStateManager::Instance();
    // Also clears the buffer pointer in the living slices. The search below reads a null pointer
    // as "never in this buffer", so a stale one would leave data out of the upload.
    auto releaseBuffer = [&] {
        if (pBuffer)
        {
            TOps<Buffer>::Released(manager, uCapacity);
            pBuffer->Release();
            pBuffer = nullptr;
        }
        uCapacity = 0;
        for (auto& weak : Slices)
            if (auto s = weak.lock())
            {
                s->m_pBuffer = nullptr;
                s->m_bUploaded = false;
            }
    };

    if (Slices.empty())
    {
        releaseBuffer();
        uBytesNeeded = 0;
        uElements = 0;
        return;
    }

    bool created = false;
    if (uBytesNeeded > uCapacity)
    {
        releaseBuffer();
        const uint64_t block = uint64_t(uStride) * TBufferTraits<Buffer>::kGrowElements;
        // Rounds up to whole blocks and always leaves room: with a block of 1000 bytes, 2500
        // becomes 3000, and so does exactly 2000. The sum is done in 64 bits so that a size beyond
        // UINT is refused instead of wrapping.
        const uint64_t size = (uBytesNeeded / block + 1) * block;
        HRESULT hr = size > UINT_MAX ? E_OUTOFMEMORY
                                     : TOps<Buffer>::Create(manager, UINT(size), dwUsage, format, Pool, &pBuffer);
        if (FAILED(hr) || !pBuffer)
        {
            LogPrintf("FAILED to create buffer: %s (%s)\n", TOps<Buffer>::kUpdateName, DXErrorName(hr));
            pBuffer = nullptr;
            uCapacity = 0;
        }
        else
        {
            uCapacity = UINT(size);
            created = true;
        }
    }
    // The slices stay marked as not uploaded, so the next getter comes back here and tries again.
    if (!pBuffer)
    {
        bAllUploaded = true;
        return;
    }

    // The range to upload: everything after growth, for dynamic buffers and
    // when a dead slice forces a repack; otherwise from the first changed
    // slice to the end of the last one (or to the end when a slice has never
    // been uploaded into this buffer).
    const bool dynamic = (dwUsage & D3DUSAGE_DYNAMIC) != 0;
    auto first = Slices.end();
    UINT rangeStart = 0;
    UINT rangeEnd = 0;
    // A dynamic buffer is locked with D3DLOCK_DISCARD, which throws away its old contents, so
    // unchanged slices have to be written again too.
    if (created || dynamic)
    {
        first = Slices.begin();
        rangeEnd = uBytesNeeded;
    }
    else
    {
        UINT running = 0;
        for (auto it = Slices.begin(); it != Slices.end(); ++it)
        {
            auto s = it->lock();
            if (!s)
            {
                first = Slices.begin();
                rangeStart = 0;
                rangeEnd = uBytesNeeded;
                break;
            }
            // With slices of 100, 200 and 50 bytes and just the second changed, the range runs
            // from 100 to 300. Unchanged slices between two changed ones are copied along, as
            // there is a single lock.
            if (!s->m_pBuffer || !s->m_bUploaded)
            {
                if (first == Slices.end())
                {
                    first = it;
                    rangeStart = running;
                }
                rangeEnd = running + s->GetSize();
                // New slices are appended at the back, so those after this one have not been
                // written here either.
                if (!s->m_pBuffer)
                {
                    rangeEnd = uBytesNeeded;
                    break;
                }
            }
            running += s->GetSize();
        }
    }
    if (first == Slices.end())
    {
        bAllUploaded = true;
        return;
    }

    const UINT lockSize = rangeEnd - rangeStart;
    void* locked = nullptr;
    // If the lock fails, changed slices keep their mark and the next getter tries again.
    if (FAILED(pBuffer->Lock(rangeStart, lockSize, &locked, dynamic ? D3DLOCK_DISCARD : 0)) || !locked)
    {
        bAllUploaded = true;
        return;
    }
    uint8_t* target = static_cast<uint8_t*>(locked);
    UINT position = 0;
    bool removed = false;
    for (auto it = first; it != Slices.end();)
    {
        auto s = it->lock();
        if (!s)
        {
            // The position does not advance, so the next slice closes the gap: with 100, a dead
            // 200 and 50 bytes, the last one moves from offset 300 to 100.
            it = Slices.erase(it);
            removed = true;
            continue;
        }
        const UINT size = s->GetSize();
        // Offsets are set even for slices that are not copied; in the example above the third one
        // gets 100 + 200 = 300, where it already lies.
        s->m_uOffset = rangeStart + position;
        s->m_pBuffer = pBuffer;
        // Slices past the locked range are already in the buffer at these
        // offsets: they are never written outside the lock.
        if (uint64_t(position) + size <= lockSize)
        {
            if (size)
                std::memcpy(target + position, s->m_Data.data(), size);
            s->m_bUploaded = true;
        }
        position += size;
        ++it;
    }
    pBuffer->Unlock();

    // Dead slices were still counted in the totals. Without a recount CreateBuffer would think the
    // info fuller than it is, and the buffer would grow too early. The capacity is left as it is.
    if (removed)
    {
        uBytesNeeded = 0;
        uElements = 0;
        for (auto& weak : Slices)
            if (auto s = weak.lock())
            {
                uBytesNeeded += s->GetSize();
                uElements += s->GetCount();
            }
    }
    bAllUploaded = true;
}

// ---- pools --------------------------------------------------------------------------------

template <class Buffer, class Format, unsigned long MaxElements, unsigned long GrowElements>
std::shared_ptr<CManagedBuffer<Buffer>> CBufferManager<Buffer, Format, MaxElements, GrowElements>::CreateBuffer(
    UINT size, Format format, DWORD usage, D3DPOOL pool, bool standalone, const std::string& name)
{
    const D3DCAPS9* caps = CRenderStateManager::Instance()->GetDeviceCaps();
    // Without this capability a stream cannot start at an offset, so each slice needs a buffer
    // that begins with its own data.
    standalone = standalone || (caps->DevCaps2 & D3DDEVCAPS2_STREAMOFFSET) == 0;
    auto slice = std::make_shared<CManagedBuffer>(size, format, usage, pool, standalone, name);

    std::shared_ptr<TBufferInfo> info;
    if (!standalone)
    {
        for (const auto& candidate : m_Infos)
        {
            // Format, usage and pool must be equal because they belong to the whole Direct3D
            // buffer. The sum is widened to 64 bits so that it cannot wrap below the limit.
            if (candidate->format == format && candidate->dwUsage == usage && candidate->Pool == pool &&
                uint64_t(candidate->uElements) + slice->GetCount() <= MaxElements)
            {
                info = candidate;
                break;
            }
        }
    }
    if (info)
    {
        // This just records the demand; the buffer grows at the next update.
        info->uBytesNeeded += size;
        info->uElements += slice->GetCount();
        info->Slices.push_back(slice);
        info->bAllUploaded = false;
    }
    else
    {
        // Reached by standalone slices and by those that found no room. The element limit is not
        // applied here, so a slice above it still gets an info.
        info = std::make_shared<TBufferInfo>();
        info->uBytesNeeded = size;
        info->uElements = slice->GetCount();
        info->dwUsage = usage;
        info->Pool = pool;
        info->format = format;
        info->uStride = slice->GetStride();
        info->Slices.push_back(slice);
        m_Infos.push_back(info);
    }
    // Until this link is set, Update on the slice does nothing.
    slice->m_Info = info;
    return slice;
}

// Direct3D cannot be reset while buffers of the default pool exist. The buffers of all infos are
// released here, whichever pool they use.
template <class Buffer, class Format, unsigned long MaxElements, unsigned long GrowElements>
void CBufferManager<Buffer, Format, MaxElements, GrowElements>::OnLostDevice()
{
    for (const auto& info : m_Infos)
    {
        // This needs the old capacity, so it comes before the capacity is cleared.
        CountReleased<Buffer>(info->uCapacity);
        if (info->pBuffer)
        {
            info->pBuffer->Release();
            info->pBuffer = nullptr;
        }
        // A capacity of 0 makes the next update see a shortage and create the buffer anew.
        info->uCapacity = 0;
        info->bAllUploaded = false;
        for (auto& weak : info->Slices)
            if (auto s = weak.lock())
            {
                s->m_bUploaded = false;
                s->m_pBuffer = nullptr;
            }
    }
}

// The template bodies are in this source file, so other sources can link just the types
// instantiated here.
template class CManagedBuffer<IDirect3DVertexBuffer9*>;
template class CManagedBuffer<IDirect3DIndexBuffer9*>;
template struct TBufferInfo<IDirect3DVertexBuffer9*>;
template struct TBufferInfo<IDirect3DIndexBuffer9*>;
template class CBufferManager<IDirect3DVertexBuffer9*>;
template class CBufferManager<IDirect3DIndexBuffer9*>;

// The pools still alive at process exit are destroyed after every global
// built later (the render-state manager among them).
namespace
{
// Holds no data; its destructor is what ends the pool at exit.
template <class Pool>
struct TPoolOwner
{
    ~TPoolOwner() { Pool::DestroyInstance(); }
};
TPoolOwner<CVertexBufferManager> g_VertexPoolOwner TW_STARTUP(STARTUP_VERTEX_BUFFER_MANAGER);
TPoolOwner<CIndexBufferManager> g_IndexPoolOwner TW_STARTUP(STARTUP_INDEX_BUFFER_MANAGER);
}
