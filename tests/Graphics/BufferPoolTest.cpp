/*
 * Checks how the vertex and index pools pack slices into shared Direct3D buffers, and when they
 * upload, grow, release and recreate those buffers. A test writes a slice's system copy through
 * Lock and then calls Update or GetBuffer, which places the live slices and sends changed bytes to
 * the device. Unless a test calls UseRealDevice, the manager works on a CGuardedBufferDevice,
 * whose buffers keep their bytes and a record of locks for comparison. The pools and the render
 * state manager are singletons shared by the tests, so SetUp and TearDown empty the pools and swap
 * the device.
 */
#include "Engine/BufferManager.h"
#include "Engine/RenderStateManager.h"

#include "DeviceSuite.h"
#include "GuardedBufferDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{
CRenderStateManager* Manager()
{
    return CRenderStateManager::Instance();
}

constexpr DWORD kFvf32 = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;  // 32 bytes
constexpr DWORD kFvf16 = D3DFVF_XYZ | D3DFVF_DIFFUSE;              // 16 bytes

using VertexSlice = std::shared_ptr<CManagedVertexBuffer>;

// Creates a slice and fills its system copy only: nothing reaches the device before Update or
// GetBuffer.
VertexSlice MakeSlice(UINT bytes, BYTE fill, DWORD usage = 0, D3DPOOL pool = D3DPOOL_DEFAULT,
                      DWORD fvf = kFvf16, bool standalone = false)
{
    VertexSlice s = CVertexBufferManager::Instance()->CreateBuffer(bytes, fvf, usage, pool, standalone, "test");
    if (void* p = s->Lock(true))
        std::memset(p, fill, bytes);
    return s;
}

// The bytes of the fake buffer at a slice's place.
bool HoldsFill(const CGuardedVertexBuffer* buffer, UINT offset, UINT size, BYTE fill)
{
    // A missing or too short buffer counts as a mismatch, so that the loop never reads past
    // m_Store.
    if (!buffer || offset + size > buffer->m_Store.size())
        return false;
    for (UINT i = 0; i < size; ++i)
        if (buffer->m_Store[offset + i] != fill)
            return false;
    return true;
}

class BufferPoolTest : public CDeviceSuite<>
{
protected:
    static void TearDownTestSuite()
    {
        // The pools may still hold buffers of the suite's device, so they go before the base
        // class's own teardown.
        CVertexBufferManager::DestroyInstance();
        CIndexBufferManager::DestroyInstance();
        CDeviceSuite::TearDownTestSuite();
    }
    void SetUp() override
    {
        ASSERT_NE(nullptr, s_pDevice->Device()) << s_pDevice->Error();
        // Starting from empty pools lets the tests expect exact offsets and buffer counts.
        CVertexBufferManager::DestroyInstance();
        CIndexBufferManager::DestroyInstance();
        m_pGuarded = std::make_unique<CGuardedBufferDevice>(s_pDevice->Device());
        Manager()->SetDevice(m_pGuarded.get());
    }
    void TearDown() override
    {
        // Pools first: their buffers may be the fakes of this test.
        CVertexBufferManager::DestroyInstance();
        CIndexBufferManager::DestroyInstance();
        // The manager gets the real device back before the fake is destroyed, or it would be left
        // with a dangling pointer.
        Manager()->SetDevice(s_pDevice->Device());
        m_pGuarded.reset();
    }
    // To be called before the first slice is uploaded, since a buffer goes to the device that is
    // set when it is created. The buffer records in m_pGuarded then stay empty.
    void UseRealDevice() { Manager()->SetDevice(s_pDevice->Device()); }

    std::unique_ptr<CGuardedBufferDevice> m_pGuarded;
};
}

TEST_F(BufferPoolTest, SlicesOfOneFormatShareABuffer)
{
    UseRealDevice();
    VertexSlice a = MakeSlice(160, 1);
    VertexSlice b = MakeSlice(320, 2);
    VertexSlice other = MakeSlice(64, 3, 0, D3DPOOL_DEFAULT, kFvf32);
    ASSERT_NE(nullptr, a->GetBuffer());
    EXPECT_EQ(a->GetBuffer(), b->GetBuffer());
    EXPECT_EQ(0u, a->GetOffset());
    EXPECT_EQ(160u, b->GetOffset());
    EXPECT_EQ(20u, b->GetCount());
    EXPECT_EQ(16u, b->GetStride());
    EXPECT_NE(a->GetBuffer(), other->GetBuffer());
    EXPECT_EQ(2u, CVertexBufferManager::Instance()->GetBufferInfos().size());
}

TEST_F(BufferPoolTest, BuffersGrowInBlocksOfFiveThousandVertices)
{
    // Capacity is the vertex count divided by 5000, rounded down, plus one block: 4999 gives 1
    // block of 5000 * 32 = 160000 bytes, 5000 already gives 2, and 10001 gives 3, or 480000.
    struct Case
    {
        UINT vertices;
        UINT capacity;
    } cases[] = {{1, 160000}, {100, 160000}, {4999, 160000}, {5000, 320000}, {10001, 480000}};
    for (const Case& c : cases)
    {
        CVertexBufferManager::DestroyInstance();
        // Read after the pool was destroyed, so the buffer of the case before is no longer in the
        // starting value.
        const UINT before = Manager()->GetVertexBufferBytes();
        const UINT total = Manager()->GetTotalResourceMemory();
        VertexSlice s = MakeSlice(c.vertices * 32, 7, 0, D3DPOOL_DEFAULT, kFvf32);
        s->Update();
        const auto& infos = CVertexBufferManager::Instance()->GetBufferInfos();
        ASSERT_EQ(1u, infos.size());
        EXPECT_EQ(c.capacity, infos[0]->uCapacity) << c.vertices << " vertices";
        EXPECT_EQ(c.capacity, m_pGuarded->LastVertexBuffer()->m_Store.size());
        EXPECT_EQ(before + c.capacity, Manager()->GetVertexBufferBytes());
        EXPECT_EQ(total + c.capacity, Manager()->GetTotalResourceMemory());
        EXPECT_EQ(m_pGuarded->LastVertexBuffer(), Manager()->GetCreatedVertexBuffers().back());
    }
}

TEST_F(BufferPoolTest, IndexSlicesJoinUpToOneMillionIndices)
{
    auto* pool = CIndexBufferManager::Instance();
    // 600000 + 400000 indices fill the limit exactly, so a and b share; the single index of c
    // would exceed it and opens a second buffer, and d needs a third for its 32-bit format.
    auto a = pool->CreateBuffer(600000 * 2, D3DFMT_INDEX16, 0, D3DPOOL_DEFAULT, false, "a");
    auto b = pool->CreateBuffer(400000 * 2, D3DFMT_INDEX16, 0, D3DPOOL_DEFAULT, false, "b");
    auto c = pool->CreateBuffer(2, D3DFMT_INDEX16, 0, D3DPOOL_DEFAULT, false, "c");
    auto d = pool->CreateBuffer(8, D3DFMT_INDEX32, 0, D3DPOOL_DEFAULT, false, "d");
    EXPECT_EQ(a->m_Info.lock(), b->m_Info.lock());
    EXPECT_NE(a->m_Info.lock(), c->m_Info.lock());
    EXPECT_EQ(3u, pool->GetBufferInfos().size());
    EXPECT_EQ(2u, c->GetStride());
    EXPECT_EQ(4u, d->GetStride());
    EXPECT_EQ(2u, d->GetCount());

    // A 40000-index block: 16-bit indices grow by 80000 bytes.
    EXPECT_NE(nullptr, c->GetBuffer());
    EXPECT_EQ(80000u, m_pGuarded->m_IndexBuffers.back()->m_Store.size());
    EXPECT_EQ(0u, c->GetStartIndex());
}

TEST_F(BufferPoolTest, WithoutStreamOffsetsEverySliceHasItsOwnBuffer)
{
    // Without stream offsets a slice can't start in the middle of a bound vertex buffer, so the
    // slices come out standalone although MakeSlice passes false.
    m_pGuarded->m_bStreamOffsets = false;
    VertexSlice a = MakeSlice(64, 1);
    VertexSlice b = MakeSlice(64, 2);
    EXPECT_TRUE(a->IsStandalone());
    EXPECT_TRUE(b->IsStandalone());
    EXPECT_NE(a->GetBuffer(), b->GetBuffer());
    EXPECT_EQ(0u, a->GetOffset());
    EXPECT_EQ(0u, b->GetOffset());
    EXPECT_EQ(2u, CVertexBufferManager::Instance()->GetBufferInfos().size());
}

TEST_F(BufferPoolTest, ADeadSliceIsRepackedAway)
{
    VertexSlice a = MakeSlice(64, 1);
    VertexSlice b = MakeSlice(64, 2);
    VertexSlice c = MakeSlice(64, 3);
    c->Update();
    EXPECT_EQ(128u, c->GetOffset());
    // Dropping the last reference ends the slice; its 64 bytes are closed up at the next upload,
    // which the write to c makes necessary.
    a.reset();
    std::memset(c->Lock(true), 4, 64);
    c->Update();
    EXPECT_EQ(0u, b->GetOffset());
    EXPECT_EQ(64u, c->GetOffset());
    CGuardedVertexBuffer* buffer = m_pGuarded->LastVertexBuffer();
    EXPECT_TRUE(HoldsFill(buffer, 0, 64, 2));
    EXPECT_TRUE(HoldsFill(buffer, 64, 64, 4));
    EXPECT_EQ(128u, CVertexBufferManager::Instance()->GetBufferInfos()[0]->uBytesNeeded);
    EXPECT_EQ(8u, CVertexBufferManager::Instance()->GetBufferInfos()[0]->uElements);
    EXPECT_FALSE(m_pGuarded->AnyOverrun());
}

TEST_F(BufferPoolTest, AnUploadLocksOnlyTheChangedRangeAndWritesNothingOutside)
{
    // The slices lie at 0, 64 and 160 and end at 192; the lock ranges below follow from this.
    VertexSlice a = MakeSlice(64, 1);
    VertexSlice b = MakeSlice(96, 2);
    VertexSlice c = MakeSlice(32, 3);
    c->Update();
    CGuardedVertexBuffer* buffer = m_pGuarded->LastVertexBuffer();
    ASSERT_EQ(1u, buffer->m_Locks.size());

    // Only the first slice changed: the slices behind it stay as they are.
    std::memset(a->Lock(true), 5, 64);
    a->Update();
    ASSERT_EQ(2u, buffer->m_Locks.size());
    EXPECT_EQ(0u, buffer->m_Locks.back().uOffset);
    EXPECT_EQ(64u, buffer->m_Locks.back().uSize);
    EXPECT_EQ(0u, buffer->m_Locks.back().dwFlags);
    EXPECT_FALSE(buffer->m_bOverrun);
    EXPECT_TRUE(b->IsUploaded());
    EXPECT_TRUE(c->IsUploaded());

    // The middle one.
    std::memset(b->Lock(true), 6, 96);
    b->Update();
    EXPECT_EQ(64u, buffer->m_Locks.back().uOffset);
    EXPECT_EQ(96u, buffer->m_Locks.back().uSize);
    EXPECT_FALSE(buffer->m_bOverrun);

    // The first and the last: one range over both.
    std::memset(a->Lock(true), 7, 64);
    std::memset(c->Lock(true), 8, 32);
    c->Update();
    EXPECT_EQ(0u, buffer->m_Locks.back().uOffset);
    // The range runs from the start of a to the end of c, 160 + 32 = 192, so the unchanged b in
    // between is written again with its own bytes.
    EXPECT_EQ(192u, buffer->m_Locks.back().uSize);
    EXPECT_TRUE(a->IsUploaded());

    EXPECT_TRUE(HoldsFill(buffer, 0, 64, 7));
    EXPECT_TRUE(HoldsFill(buffer, 64, 96, 6));
    EXPECT_TRUE(HoldsFill(buffer, 160, 32, 8));
    EXPECT_FALSE(m_pGuarded->AnyOverrun());
}

TEST_F(BufferPoolTest, DynamicBuffersAreRewrittenWholeWithDiscard)
{
    VertexSlice a = MakeSlice(64, 1, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY);
    VertexSlice b = MakeSlice(64, 2, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY);
    b->Update();
    std::memset(b->Lock(true), 9, 64);
    b->Update();
    CGuardedVertexBuffer* buffer = m_pGuarded->LastVertexBuffer();
    // Discarding drops the old contents, so the whole 128 bytes must be sent again, including a,
    // which did not change.
    EXPECT_EQ(DWORD(D3DLOCK_DISCARD), buffer->m_Locks.back().dwFlags);
    EXPECT_EQ(0u, buffer->m_Locks.back().uOffset);
    EXPECT_EQ(128u, buffer->m_Locks.back().uSize);
    EXPECT_TRUE(HoldsFill(buffer, 0, 64, 1));
    EXPECT_TRUE(HoldsFill(buffer, 64, 64, 9));
}

TEST_F(BufferPoolTest, AReadOnlyLockUploadsNothing)
{
    VertexSlice a = MakeSlice(64, 1);
    a->Update();
    CGuardedVertexBuffer* buffer = m_pGuarded->LastVertexBuffer();
    const size_t locks = buffer->m_Locks.size();
    // Lock(false) leaves the slice marked as uploaded, so the next Update has nothing to send.
    const BYTE* data = static_cast<const BYTE*>(a->Lock(false));
    EXPECT_EQ(1, data[10]);
    EXPECT_TRUE(a->IsUploaded());
    a->Update();
    EXPECT_EQ(locks, buffer->m_Locks.size());
}

TEST_F(BufferPoolTest, AfterADeviceLossEverySliceIsPackedIntoANewBuffer)
{
    VertexSlice a = MakeSlice(64, 1);
    VertexSlice b = MakeSlice(96, 2);
    VertexSlice c = MakeSlice(32, 3);
    c->Update();
    CGuardedVertexBuffer* old = m_pGuarded->LastVertexBuffer();
    const UINT bytes = Manager()->GetVertexBufferBytes();

    CVertexBufferManager::Instance()->OnLostDevice();
    // A count of 0 shows that the pool gave up its reference, which a device reset requires of
    // default-pool buffers.
    EXPECT_EQ(0u, old->m_uRefs);
    EXPECT_EQ(bytes - 80000, Manager()->GetVertexBufferBytes());  // one block of 5000 16-byte vertices
    EXPECT_FALSE(a->IsUploaded());

    // Asking one slice for its buffer packs and uploads all three, so a and c then get the same
    // one.
    IDirect3DVertexBuffer9* fresh = b->GetBuffer();
    ASSERT_NE(nullptr, fresh);
    CGuardedVertexBuffer* buffer = m_pGuarded->LastVertexBuffer();
    EXPECT_NE(old, buffer);
    EXPECT_EQ(static_cast<IDirect3DVertexBuffer9*>(buffer), fresh);
    EXPECT_EQ(fresh, a->GetBuffer());
    EXPECT_EQ(fresh, c->GetBuffer());
    EXPECT_EQ(64u, b->GetOffset());
    EXPECT_TRUE(HoldsFill(buffer, 0, 64, 1));
    EXPECT_TRUE(HoldsFill(buffer, 64, 96, 2));
    EXPECT_TRUE(HoldsFill(buffer, 160, 32, 3));
    EXPECT_EQ(bytes, Manager()->GetVertexBufferBytes());
}

TEST_F(BufferPoolTest, GrowthKeepsEverySlice)
{
    std::vector<VertexSlice> slices;
    for (int i = 0; i < 150; ++i)
    {
        // 100 slices make 5000 vertices and so already call for the second block; all 150 take
        // 240000 bytes. The fill i + 1 stays within a BYTE.
        slices.push_back(MakeSlice(1600, BYTE(i + 1), 0, D3DPOOL_DEFAULT, kFvf32));  // 50 vertices each
        // Updating after each slice makes the buffer grow while it holds data, so growth has to
        // carry the older slices over.
        slices.back()->Update();
    }
    EXPECT_EQ(2u, m_pGuarded->m_VertexBuffers.size());  // 160000 bytes, then 320000
    CGuardedVertexBuffer* buffer = m_pGuarded->LastVertexBuffer();
    EXPECT_EQ(320000u, buffer->m_Store.size());
    EXPECT_EQ(0u, m_pGuarded->m_VertexBuffers.front()->m_uRefs);
    for (int i = 0; i < 150; ++i)
    {
        EXPECT_EQ(UINT(i) * 1600, slices[i]->GetOffset());
        EXPECT_TRUE(HoldsFill(buffer, slices[i]->GetOffset(), 1600, BYTE(i + 1))) << i;
    }
    EXPECT_FALSE(m_pGuarded->AnyOverrun());
}

TEST_F(BufferPoolTest, AFailedCreationIsLoggedAndTriedAgain)
{
    struct Case
    {
        bool vertices;
        const char* line;
    } cases[] = {
        {true, "FAILED to create buffer: CBufferManager<struct IDirect3DVertexBuffer9 *,unsigned long,4294967295,5000>"
               "::TBufferInfo::UpdateManagedBuffers (D3DERR_OUTOFVIDEOMEMORY)\n"},
        {false, "FAILED to create buffer: CBufferManager<struct IDirect3DIndexBuffer9 *,enum _D3DFORMAT,1000000,40000>"
                "::TBufferInfo::UpdateManagedBuffers (D3DERR_OUTOFVIDEOMEMORY)\n"},
    };
    for (const Case& c : cases)
    {
        const UINT total = Manager()->GetTotalResourceMemory();
        // One creation is to fail; the next one succeeds, which the retry relies on.
        m_pGuarded->m_iFailBuffers = 1;
        size_t mark = LogMark();
        bool gotBuffer;
        bool uploaded;
        bool retried;
        if (c.vertices)
        {
            VertexSlice s = MakeSlice(64, 1);
            // The order counts: the first GetBuffer fails, IsUploaded must see that state, and the
            // second GetBuffer creates the buffer and would hide it.
            gotBuffer = s->GetBuffer() != nullptr;
            uploaded = s->IsUploaded();
            retried = s->GetBuffer() != nullptr;
        }
        else
        {
            auto s = CIndexBufferManager::Instance()->CreateBuffer(12, D3DFMT_INDEX16, 0, D3DPOOL_DEFAULT, false, "i");
            gotBuffer = s->GetBuffer() != nullptr;
            uploaded = s->IsUploaded();
            retried = s->GetBuffer() != nullptr;
        }
        EXPECT_NE(std::string::npos, LogSince(mark).find(c.line)) << LogSince(mark);
        EXPECT_FALSE(gotBuffer);
        EXPECT_FALSE(uploaded);
        EXPECT_TRUE(retried);
        // The slice is already gone here, but the pool keeps the buffer, so its bytes still count.
        EXPECT_GT(Manager()->GetTotalResourceMemory(), total);
    }
}

TEST_F(BufferPoolTest, ResetCycleOnARealDevice)
{
    UseRealDevice();
    VertexSlice onCard = MakeSlice(256, 1, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT);
    VertexSlice managed = MakeSlice(128, 2, 0, D3DPOOL_MANAGED);
    auto indices = CIndexBufferManager::Instance()->CreateBuffer(12, D3DFMT_INDEX16, D3DUSAGE_WRITEONLY,
                                                                 D3DPOOL_DEFAULT, false, "i");
    ASSERT_NE(nullptr, onCard->GetBuffer());
    ASSERT_NE(nullptr, managed->GetBuffer());
    ASSERT_NE(nullptr, indices->GetBuffer());

    // Reset only succeeds when the pools released their default-pool buffers.
    D3DPRESENT_PARAMETERS parameters = s_pDevice->PresentParameters();
    ASSERT_TRUE(Manager()->ResetDevice(&parameters));
    EXPECT_FALSE(onCard->IsUploaded());
    // Managed buffers survive a reset in Direct3D, yet the pool marks their slices for upload
    // again too.
    EXPECT_FALSE(managed->IsUploaded());

    ASSERT_NE(nullptr, onCard->GetBuffer());
    ASSERT_NE(nullptr, indices->GetBuffer());
    IDirect3DVertexBuffer9* buffer = managed->GetBuffer();
    ASSERT_NE(nullptr, buffer);
    void* data = nullptr;
    // Reads the bytes back from the real buffer; this slice was made without D3DUSAGE_WRITEONLY,
    // so a read lock is allowed.
    ASSERT_EQ(S_OK, buffer->Lock(managed->GetOffset(), 128, &data, D3DLOCK_READONLY));
    EXPECT_EQ(2, static_cast<BYTE*>(data)[0]);
    EXPECT_EQ(2, static_cast<BYTE*>(data)[127]);
    buffer->Unlock();
    // The second reset starts with refilled pools, which must release their default-pool buffers
    // once more.
    ASSERT_TRUE(Manager()->ResetDevice(&parameters));
}

TEST_F(BufferPoolTest, ASliceWhosePoolIsGoneIsNotUploaded)
{
    VertexSlice first = MakeSlice(64, 2);
    VertexSlice s = MakeSlice(64, 1);
    ASSERT_NE(nullptr, s->GetBuffer());
    EXPECT_FALSE(s->IsOrphaned());
    // The slice outlives its pool: it refers to the pool's info only weakly, so it loses the
    // device buffer but keeps its system copy, which Lock still returns.
    CVertexBufferManager::DestroyInstance();
    EXPECT_FALSE(s->IsUploaded());
    EXPECT_TRUE(s->IsOrphaned());
    EXPECT_EQ(nullptr, s->GetBuffer());
    EXPECT_NE(nullptr, s->Lock(true));
    EXPECT_EQ(nullptr, s->GetBuffer());
}

TEST_F(BufferPoolTest, SlicesWithoutFvfAreCountedInBytes)
{
    UseRealDevice();
    // Format 0 gives a stride of 1, so 100 bytes count as 100 elements.
    VertexSlice s = MakeSlice(100, 1, 0, D3DPOOL_DEFAULT, 0);
    EXPECT_EQ(1u, s->GetStride());
    EXPECT_EQ(100u, s->GetCount());
    EXPECT_NE(nullptr, s->GetBuffer());
    auto empty = CVertexBufferManager::Instance()->CreateBuffer(0, kFvf16, 0, D3DPOOL_DEFAULT, false, "empty");
    EXPECT_EQ(nullptr, empty->Lock(true));
}
