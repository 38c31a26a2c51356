/*
 * Stands in for a device's buffer creation so that tests can inspect how code locks and fills
 * vertex and index buffers. CGuardedBufferDevice creates and keeps the fakes, and each fake keeps
 * its contents in m_Store. Lock gives the caller a scratch copy with guard bytes behind it; Unlock
 * checks the guard and copies the range back, so m_Store shows new data only after Unlock. Tests
 * then read the stored bytes, the list of locks and the overrun flags.
 */
#pragma once
// A device proxy whose vertex and index buffers are fakes that check every
// write stays inside the locked range: a lock hands out a copy of the range
// followed by guard bytes, and the unlock notes any guard byte that
// changed. The proxy can also hide the stream-offset capability and fail
// the next buffer creations.

#include "DeviceProxy.h"

#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

// One successful Lock. The size is the resolved one, so a request for 0 is recorded as the bytes
// actually locked.
struct TLockCall
{
    UINT uOffset;
    UINT uSize;
    DWORD dwFlags;
};

// One template serves both kinds of buffer, as their interfaces differ only in the description
// type taken by GetDesc.
template <class Interface, class Desc>
class CGuardedBuffer : public Interface
{
public:
    // Writes up to this many bytes past the end of a locked range land in the guard instead of in
    // foreign memory.
    static constexpr size_t kGuard = 256;

    CGuardedBuffer(IDirect3DDevice9* device, UINT length, DWORD usage, D3DPOOL pool)
        : m_Store(length, 0), m_pDevice(device), m_dwUsage(usage), m_Pool(pool)
    {
    }

    // Written by the code under test, checked by the test.
    std::vector<BYTE> m_Store;
    std::vector<TLockCall> m_Locks;
    // Once set it stays set, so a test can check after many locks.
    bool m_bOverrun = false;
    // Starts at 1 for the reference handed to the creator. Reaching 0 frees nothing, so the count
    // and contents can still be checked after the last Release.
    ULONG m_uRefs = 1;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_uRefs; }
    ULONG STDMETHODCALLTYPE Release() override { return --m_uRefs; }  // the device owns the fake
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override
    {
        *device = m_pDevice;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, const void*, DWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, void*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FreePrivateData(REFGUID) override { return E_NOTIMPL; }
    DWORD STDMETHODCALLTYPE SetPriority(DWORD) override { return 0; }
    DWORD STDMETHODCALLTYPE GetPriority() override { return 0; }
    void STDMETHODCALLTYPE PreLoad() override {}
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override
    {
        return std::is_same_v<Desc, D3DVERTEXBUFFER_DESC> ? D3DRTYPE_VERTEXBUFFER : D3DRTYPE_INDEXBUFFER;
    }

    HRESULT STDMETHODCALLTYPE Lock(UINT offset, UINT size, void** data, DWORD flags) override
    {
        // A second Lock before Unlock is refused, since it would replace the scratch memory the
        // caller is still writing to.
        if (m_bLocked || offset > m_Store.size())
            return D3DERR_INVALIDCALL;
        // In a buffer of 100 bytes, offset 40 with size 0 locks 60 bytes.
        if (size == 0)
            size = UINT(m_Store.size()) - offset;  // Direct3D: 0 locks the rest
        if (offset + size > m_Store.size())
            return D3DERR_INVALIDCALL;
        m_Locks.push_back({offset, size, flags});
        // Everything is filled with the guard value first; the next line overwrites the front with
        // the stored bytes, leaving the last 256 as guard.
        m_Scratch.assign(size + kGuard, 0xCD);
        std::memcpy(m_Scratch.data(), m_Store.data() + offset, size);
        m_uLockOffset = offset;
        m_uLockSize = size;
        m_bLocked = true;
        *data = m_Scratch.data();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Unlock() override
    {
        if (!m_bLocked)
            return D3DERR_INVALIDCALL;
        // Starts at the first byte after the locked range and runs to the end of the guard.
        for (size_t i = m_uLockSize; i < m_Scratch.size(); ++i)
            m_bOverrun = m_bOverrun || m_Scratch[i] != 0xCD;
        // Only the locked range goes back, so an overrun is reported but does not damage
        // neighbouring bytes in m_Store.
        std::memcpy(m_Store.data() + m_uLockOffset, m_Scratch.data(), m_uLockSize);
        m_bLocked = false;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDesc(Desc* desc) override
    {
        *desc = Desc();
        desc->Type = GetType();
        desc->Size = UINT(m_Store.size());
        desc->Usage = m_dwUsage;
        desc->Pool = m_Pool;
        return S_OK;
    }

private:
    IDirect3DDevice9* m_pDevice;
    DWORD m_dwUsage;
    D3DPOOL m_Pool;
    std::vector<BYTE> m_Scratch;
    UINT m_uLockOffset = 0;
    UINT m_uLockSize = 0;
    bool m_bLocked = false;
};

using CGuardedVertexBuffer = CGuardedBuffer<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>;
using CGuardedIndexBuffer = CGuardedBuffer<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>;

class CGuardedBufferDevice : public CDeviceProxy
{
public:
    using CDeviceProxy::CDeviceProxy;

    bool m_bStreamOffsets = true;
    // Number of coming creations to fail, shared by both buffer kinds: with 2, a vertex and then
    // an index buffer fail and the third creation succeeds.
    int m_iFailBuffers = 0;
    // Every buffer made, in order; they live as long as the device.
    std::vector<std::unique_ptr<CGuardedVertexBuffer>> m_VertexBuffers;
    std::vector<std::unique_ptr<CGuardedIndexBuffer>> m_IndexBuffers;

    // Null until a vertex buffer has been made. The device keeps ownership.
    CGuardedVertexBuffer* LastVertexBuffer() const
    {
        return m_VertexBuffers.empty() ? nullptr : m_VertexBuffers.back().get();
    }
    // Overruns are noted in Unlock, so a buffer that is still locked does not count yet.
    bool AnyOverrun() const
    {
        for (const auto& b : m_VertexBuffers)
            if (b->m_bOverrun)
                return true;
        for (const auto& b : m_IndexBuffers)
            if (b->m_bOverrun)
                return true;
        return false;
    }

    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* caps) override
    {
        // Without an inner device the caps stay zero apart from the stream-offset bit.
        std::memset(caps, 0, sizeof(*caps));
        if (m_pInner)
            m_pInner->GetDeviceCaps(caps);
        // The bit is forced both ways, so the test's choice wins over what the real device
        // reports.
        if (m_bStreamOffsets)
            caps->DevCaps2 |= D3DDEVCAPS2_STREAMOFFSET;
        else
            caps->DevCaps2 &= ~DWORD(D3DDEVCAPS2_STREAMOFFSET);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT length, DWORD usage, DWORD, D3DPOOL pool,
                                                 IDirect3DVertexBuffer9** out, HANDLE*) override
    {
        if (m_iFailBuffers > 0)
        {
            --m_iFailBuffers;
            return D3DERR_OUTOFVIDEOMEMORY;
        }
        // The buffers are held by pointer, so addresses already handed out stay valid when the
        // vector grows.
        m_VertexBuffers.push_back(std::make_unique<CGuardedVertexBuffer>(this, length, usage, pool));
        *out = m_VertexBuffers.back().get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT, D3DPOOL pool,
                                                IDirect3DIndexBuffer9** out, HANDLE*) override
    {
        // Fails before anything is stored, so m_IndexBuffers lists only successful creations.
        if (m_iFailBuffers > 0)
        {
            --m_iFailBuffers;
            return D3DERR_OUTOFVIDEOMEMORY;
        }
        m_IndexBuffers.push_back(std::make_unique<CGuardedIndexBuffer>(this, length, usage, pool));
        *out = m_IndexBuffers.back().get();
        return S_OK;
    }
};
