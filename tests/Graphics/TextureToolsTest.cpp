/*
 * Tests the texture tools on three scales: single texels in byte arrays, surfaces, and textures
 * with several levels. Results are mostly compared as raw bits, because a mistake shared by
 * reading and writing a texel would cancel out if only colours were compared. Surfaces and
 * textures made by the fixture's helpers go into its lists and are released in TearDown, also when
 * an assertion ends a test early; a level surface fetched inside a test needs its own release or a
 * place in the list.
 */
#include "Engine/TextureTools.h"

#include "DeviceSuite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace
{
using TextureTools::ColumnArray;

// One texel in a little-endian row.
uint32_t Raw(const BYTE* row, unsigned bytes, unsigned x = 0)
{
    // Built byte by byte, so a 3-byte texel is read without touching a fourth: the bytes E7 FB
    // give 0xFBE7.
    uint32_t v = 0;
    for (unsigned i = 0; i < bytes; ++i)
        v |= uint32_t(row[bytes * x + i]) << (8 * i);
    return v;
}

void SetRaw(BYTE* row, unsigned bytes, uint32_t v, unsigned x = 0)
{
    for (unsigned i = 0; i < bytes; ++i)
        row[bytes * x + i] = BYTE(v >> (8 * i));
}

struct TFormat
{
    D3DFORMAT format;
    unsigned bytes;
    // Red 1.0, green 0.5, blue 0.25 written into a zero texel.
    uint32_t written;
    // The stored maxima of red, green, blue and alpha (0: no channel).
    uint32_t maxR, maxG, maxB, maxA;
    // Where the alpha field sits, for the checks of alpha.
    unsigned alphaShift;
};

// Each channel is its fraction times the stored maximum, cut down to an integer. For R5G6B5 that
// is 31, 31 (0.5 * 63 = 31.5) and 7 (7.75), so 0xF800 + 0x3E0 + 7 = 0xFBE7. In A8R3G3B2 blue
// becomes 0.75, hence 0, which leaves 0xEC. The X formats list a maximum for alpha because the
// tools treat their unused bits as alpha.
const TFormat kFormats[] = {
    {D3DFMT_R8G8B8, 3, 0xFF7F3F, 255, 255, 255, 0, 0},
    {D3DFMT_A8R8G8B8, 4, 0x00FF7F3F, 255, 255, 255, 255, 24},
    {D3DFMT_X8R8G8B8, 4, 0x00FF7F3F, 255, 255, 255, 255, 24},
    {D3DFMT_R5G6B5, 2, 0xFBE7, 31, 63, 31, 0, 0},
    {D3DFMT_X1R5G5B5, 2, 0x7DE7, 31, 31, 31, 1, 15},
    {D3DFMT_A1R5G5B5, 2, 0x7DE7, 31, 31, 31, 1, 15},
    {D3DFMT_A4R4G4B4, 2, 0x0F73, 15, 15, 15, 15, 12},
    {D3DFMT_A8R3G3B2, 2, 0x00EC, 7, 7, 3, 255, 8},
    {D3DFMT_X4R4G4B4, 2, 0x0F73, 15, 15, 15, 15, 12},
    {D3DFMT_V8U8, 2, 0x7FFF, 255, 255, 0, 0, 0},   // red U, green V
    {D3DFMT_L6V5U5, 2, 0x3DFF, 31, 31, 63, 0, 0},  // red U, green V, blue L
};

class TextureToolsTest : public CDeviceSuite<32, 32, false>
{
protected:
    // Texel tools need no render-state manager.
    void SetUp() override { ASSERT_NE(nullptr, Device()) << s_pDevice->Error(); }

    // A lockable surface of the format, zero-filled.
    IDirect3DSurface9* Surface(UINT width, UINT height, D3DFORMAT format)
    {
        IDirect3DSurface9* s = nullptr;
        // Scratch memory is not bound by the device's format limits, so even formats the device
        // cannot render or sample get a surface.
        if (FAILED(Device()->CreateOffscreenPlainSurface(width, height, format, D3DPOOL_SCRATCH, &s, nullptr)))
            return nullptr;
        D3DLOCKED_RECT locked;
        s->LockRect(&locked, nullptr, 0);
        // Rows lie Pitch bytes apart, which can be more than width times texel size, so each row
        // is addressed through it.
        for (UINT y = 0; y < height; ++y)
            std::memset(static_cast<BYTE*>(locked.pBits) + locked.Pitch * y, 0, locked.Pitch);
        s->UnlockRect();
        m_Surfaces.push_back(s);
        return s;
    }
    IDirect3DTexture9* Texture(UINT edge, UINT levels, D3DFORMAT format, D3DPOOL pool = D3DPOOL_MANAGED)
    {
        // A square texture, owned by the list once created. With D3DPOOL_DEFAULT and no dynamic
        // usage it cannot be locked, which the tests of failing locks rely on.
        IDirect3DTexture9* t = nullptr;
        if (FAILED(Device()->CreateTexture(edge, edge, levels, 0, format, pool, &t, nullptr)))
            return nullptr;
        m_Textures.push_back(t);
        return t;
    }
    void TearDown() override
    {
        for (auto* s : m_Surfaces)
            s->Release();
        for (auto* t : m_Textures)
            t->Release();
    }

    // The raw texel at (x, y).
    static uint32_t TexelAt(IDirect3DSurface9* s, unsigned bytes, UINT x, UINT y)
    {
        D3DLOCKED_RECT locked;
        // The value on a failed lock is one no test expects, so a surface that cannot be read
        // fails the comparison instead of passing as zero.
        if (FAILED(s->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
            return 0xDEADBEEF;
        uint32_t v = Raw(static_cast<BYTE*>(locked.pBits) + locked.Pitch * y, bytes, x);
        s->UnlockRect();
        return v;
    }
    static void SetTexelAt(IDirect3DSurface9* s, unsigned bytes, UINT x, UINT y, uint32_t v)
    {
        D3DLOCKED_RECT locked;
        if (FAILED(s->LockRect(&locked, nullptr, 0)))
            return;
        SetRaw(static_cast<BYTE*>(locked.pBits) + locked.Pitch * y, bytes, v, x);
        s->UnlockRect();
    }
    static D3DXCOLOR ColorAt(IDirect3DSurface9* s, D3DFORMAT format, UINT x, UINT y)
    {
        D3DXCOLOR c(-1, -1, -1, -1);
        D3DLOCKED_RECT locked;
        if (SUCCEEDED(s->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
        {
            TextureTools::ReadTexel(static_cast<BYTE*>(locked.pBits) + locked.Pitch * y, format, x, &c);
            s->UnlockRect();
        }
        return c;
    }

    std::vector<IDirect3DSurface9*> m_Surfaces;
    std::vector<IDirect3DTexture9*> m_Textures;
};

ColumnArray Columns(unsigned width, unsigned height, D3DXVECTOR3 color)
{
    // The first index is the column x and the second the row y, the order WriteSurface takes.
    return ColumnArray(width, std::vector<D3DXVECTOR3>(height, color));
}
}

TEST(TextureTexels, WriteAndReadEveryFormat)
{
    for (const TFormat& f : kFormats)
    {
        BYTE row[16] = {};
        // Texel 1 of the row is written so that its neighbours on both sides show whether a write
        // is too wide, for instance four bytes for a 3-byte format. The alpha of 1.0 is not
        // stored: WriteTexel leaves the alpha field as it is, here 0.
        TextureTools::WriteTexel(row, f.format, 1, D3DXCOLOR(1.0f, 0.5f, 0.25f, 1.0f));
        EXPECT_EQ(0u, Raw(row, f.bytes, 0)) << f.format;
        EXPECT_EQ(f.written, Raw(row, f.bytes, 1)) << std::hex << f.format;
        EXPECT_EQ(0u, Raw(row, f.bytes, 2)) << f.format;

        // Starting at 9 shows that each channel is assigned, also those the format lacks, which
        // read as 0.
        D3DXCOLOR c(9, 9, 9, 9);
        TextureTools::ReadTexel(row, f.format, 1, &c);
        EXPECT_FLOAT_EQ(1.0f, c.r) << f.format;
        EXPECT_FLOAT_EQ(float(uint32_t(0.5f * f.maxG)) / f.maxG, c.g) << f.format;
        EXPECT_FLOAT_EQ(f.maxB ? float(uint32_t(0.25f * f.maxB)) / f.maxB : 0.0f, c.b) << f.format;
        EXPECT_FLOAT_EQ(0.0f, c.a) << f.format;

        // The alpha bits (or X bits) read as alpha and are kept on writing.
        if (f.maxA)
        {
            SetRaw(row, f.bytes, f.maxA << f.alphaShift, 2);
            TextureTools::ReadTexel(row, f.format, 2, &c);
            EXPECT_FLOAT_EQ(1.0f, c.a) << f.format;
            TextureTools::WriteTexel(row, f.format, 2, D3DXCOLOR(0, 0, 0, 0));
            EXPECT_EQ(f.maxA << f.alphaShift, Raw(row, f.bytes, 2)) << f.format;
        }
    }
}

TEST(TextureTexels, QuantisationWrapsWithoutClamping)
{
    struct Case
    {
        float red;
        uint32_t field;  // the red field of R5G6B5
    } cases[] = {{0.5f, 15}, {1.0f, 31}, {1.5f, 14}, {-0.1f, 29}, {0.0f, 0}, {0.99f, 30}};
    // The scaled value is cut towards zero and masked to five bits: 1.5 * 31 = 46.5 gives 46, and
    // 46 & 31 = 14; -0.1 * 31 = -3.1 gives -3, whose low five bits are 29.
    for (const Case& c : cases)
    {
        BYTE row[2] = {};
        TextureTools::WriteTexel(row, D3DFMT_R5G6B5, 0, D3DXCOLOR(c.red, 0, 0, 0));
        EXPECT_EQ(c.field, uint32_t(Raw(row, 2) >> 11)) << c.red;
    }
    BYTE row[2] = {};
    TextureTools::WriteTexel(row, D3DFMT_R5G6B5, 0, D3DXCOLOR(0, 0.5f, 0, 0));
    EXPECT_EQ(31u, (Raw(row, 2) >> 5) & 63);  // 6-bit channel
    BYTE wide[4] = {};
    TextureTools::WriteTexel(wide, D3DFMT_A8R8G8B8, 0, D3DXCOLOR(0, 0.5f, 0, 0));
    EXPECT_EQ(127u, (Raw(wide, 4) >> 8) & 255);
    BYTE bump[2] = {};
    TextureTools::WriteTexel(bump, D3DFMT_V8U8, 0, D3DXCOLOR(1.0f, 0, 0, 0));
    // Red fills the low byte with 255 as an unsigned fraction, although Direct3D reads that byte
    // of V8U8 as signed.
    EXPECT_EQ(0xFFu, Raw(bump, 2));
    BYTE nan[4] = {};
    TextureTools::WriteTexel(nan, D3DFMT_A8R8G8B8, 0, D3DXCOLOR(1e30f, -1e30f, 0, 0));  // defined, no trap
}

TEST(TextureTexels, FormatsOutsideTheListAreLeftAlone)
{
    BYTE row[4] = {1, 2, 3, 4};
    TextureTools::WriteTexel(row, D3DFMT_L8, 0, D3DXCOLOR(1, 1, 1, 1));
    EXPECT_EQ(0x04030201u, Raw(row, 4));
    D3DXCOLOR c(0.1f, 0.2f, 0.3f, 0.4f);
    TextureTools::ReadTexel(row, D3DFMT_DXT1, 0, &c);
    EXPECT_FLOAT_EQ(0.1f, c.r);
    EXPECT_FLOAT_EQ(0.4f, c.a);
}

TEST_F(TextureToolsTest, FillSurfaceWritesColourAndItsOwnAlphaInEveryFormat)
{
    for (const TFormat& f : kFormats)
    {
        IDirect3DSurface9* s = Surface(3, 2, f.format);
        ASSERT_NE(nullptr, s) << "scratch surface of format " << f.format;
        EXPECT_EQ(S_OK, TextureTools::FillSurface(s, D3DXCOLOR(1.0f, 0.5f, 0.25f, 0.5f)));
        for (UINT y = 0; y < 2; ++y)
            for (UINT x = 0; x < 3; ++x)
            {
                // Unlike WriteTexel, FillSurface stores the colour's alpha, cut down in the same
                // way: 127 of 255, 7 of 15, and 0 in a one-bit field.
                uint32_t alpha = f.maxA ? uint32_t(0.5f * f.maxA) << f.alphaShift : 0;
                EXPECT_EQ(f.written | alpha, TexelAt(s, f.bytes, x, y)) << std::hex << f.format;
            }
    }
}

TEST_F(TextureToolsTest, WriteSurfaceTakesTheMeanAsAlpha)
{
    struct Case
    {
        D3DFORMAT format;
        D3DXVECTOR3 color;
        uint32_t alpha;  // the alpha field
        unsigned shift, bytes;
    } cases[] = {
        {D3DFMT_A8R8G8B8, {1, 1, 1}, 255, 24, 4},   {D3DFMT_A1R5G5B5, {1, 1, 1}, 1, 15, 2},
        {D3DFMT_A1R5G5B5, {1, 1, 0.999f}, 0, 15, 2}, {D3DFMT_A8R8G8B8, {0.5f, 0.5f, 0.5f}, 127, 24, 4},
        {D3DFMT_X4R4G4B4, {1, 0, 0}, 5, 12, 2},
    };
    // The mean of red, green and blue is scaled and cut down: 0.99967 in one bit gives 0, so a
    // colour just short of white leaves the bit clear, and (1, 0, 0) in four bits gives 15 / 3 =
    // 5.
    for (const Case& c : cases)
    {
        IDirect3DSurface9* s = Surface(2, 2, c.format);
        ASSERT_NE(nullptr, s);
        EXPECT_EQ(S_OK, TextureTools::WriteSurface(s, Columns(2, 2, c.color)));
        EXPECT_EQ(c.alpha, TexelAt(s, c.bytes, 1, 1) >> c.shift) << c.format;
    }
}

TEST_F(TextureToolsTest, WriteSurfaceUsesColumnsAndLeavesTexelsOutsideTheArray)
{
    IDirect3DSurface9* s = Surface(4, 4, D3DFMT_X8R8G8B8);
    ASSERT_NE(nullptr, s);
    SetTexelAt(s, 4, 3, 3, 0x12345678);
    ColumnArray columns = Columns(3, 2, D3DXVECTOR3(0, 0, 0));
    columns[2][1] = D3DXVECTOR3(1, 0, 0);  // column 2, row 1
    columns[0][0] = D3DXVECTOR3(0, 0, 1);
    EXPECT_EQ(S_OK, TextureTools::WriteSurface(s, columns));
    // One channel of three at 1.0 gives a mean of 1/3, and 255 / 3 = 85 = 0x55 in the top byte,
    // here the X bits.
    EXPECT_EQ(0x55FF0000u, TexelAt(s, 4, 2, 1));
    EXPECT_EQ(0x550000FFu, TexelAt(s, 4, 0, 0));
    EXPECT_EQ(0x12345678u, TexelAt(s, 4, 3, 3));
    EXPECT_EQ(0u, TexelAt(s, 4, 0, 2));
}

TEST_F(TextureToolsTest, SurfaceWritesReportAFailedLock)
{
    IDirect3DTexture9* t = Texture(8, 1, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
    ASSERT_NE(nullptr, t);
    IDirect3DSurface9* s = nullptr;
    t->GetSurfaceLevel(0, &s);
    m_Surfaces.push_back(s);
    EXPECT_TRUE(FAILED(TextureTools::WriteSurface(s, Columns(8, 8, D3DXVECTOR3(1, 1, 1)))));
    EXPECT_TRUE(FAILED(TextureTools::FillSurface(s, D3DXCOLOR(1, 1, 1, 1))));
    IDirect3DSurface9* other = Surface(8, 8, D3DFMT_L8);
    ASSERT_NE(nullptr, other);
    // The lock works and S_OK comes back, though L8 is not among the formats the tools write and
    // no texel changes.
    EXPECT_EQ(S_OK, TextureTools::FillSurface(other, D3DXCOLOR(1, 1, 1, 1)));
    EXPECT_EQ(0u, TexelAt(other, 1, 0, 0));
}

TEST_F(TextureToolsTest, FillAndWriteTextureCoverEveryLevel)
{
    IDirect3DTexture9* t = Texture(4, 3, D3DFMT_A8R8G8B8);
    ASSERT_NE(nullptr, t);
    // The function gets texel indices, not fractions, so level 1 runs to x = 1 and gives green
    // 0.25 there.
    TextureTools::FillTexture(t, [](unsigned level, unsigned x, unsigned y) {
        return D3DXVECTOR3(level / 2.0f, x / 4.0f, y / 4.0f);
    });
    for (UINT level = 0; level < 3; ++level)
    {
        IDirect3DSurface9* s = nullptr;
        t->GetSurfaceLevel(level, &s);
        UINT edge = 4 >> level;
        D3DXCOLOR c = ColorAt(s, D3DFMT_A8R8G8B8, edge - 1, edge - 1);
        // The tolerance covers the cut to eight bits, which costs less than 1/255, about 0.004.
        EXPECT_NEAR(level / 2.0f, c.r, 0.01f);
        EXPECT_NEAR((edge - 1) / 4.0f, c.g, 0.01f);
        EXPECT_NEAR((edge - 1) / 4.0f, c.b, 0.01f);
        s->Release();
    }

    // Every level from the same array: a smaller level takes its top-left part.
    ColumnArray columns = Columns(4, 4, D3DXVECTOR3(0, 0, 0));
    // Column 1, row 0 is also inside the 2 x 2 level, so the white texel turns up there at the
    // same place; scaling would have moved it. The 0 at (0, 1) shows that black replaced the
    // earlier fill.
    columns[1][0] = D3DXVECTOR3(1, 1, 1);
    TextureTools::WriteTexture(t, columns);
    IDirect3DSurface9* level1 = nullptr;
    t->GetSurfaceLevel(1, &level1);
    EXPECT_EQ(0xFFFFFFFFu, TexelAt(level1, 4, 1, 0));
    EXPECT_EQ(0u, TexelAt(level1, 4, 0, 1));
    level1->Release();

    // An empty std::function throws when called, and FillTexture lets that reach the caller.
    EXPECT_THROW(TextureTools::FillTexture(t, TextureTools::FillFunction()), std::bad_function_call);
}

TEST_F(TextureToolsTest, CopySurfaceConvertsAndKeepsTheDestinationAlpha)
{
    IDirect3DSurface9* source = Surface(8, 8, D3DFMT_A8R8G8B8);
    IDirect3DSurface9* small = Surface(4, 4, D3DFMT_R5G6B5);
    IDirect3DSurface9* same = Surface(8, 8, D3DFMT_A1R5G5B5);
    ASSERT_TRUE(source && small && same);
    for (UINT y = 0; y < 8; ++y)
        for (UINT x = 0; x < 8; ++x)
            SetTexelAt(source, 4, x, y, x < 4 && y < 4 ? 0x00FF0000 : 0x000000FF);
    SetTexelAt(same, 2, 5, 5, 0x8000);

    // Different sizes give false, yet the shared 4 x 4 corner is copied without scaling: scaled
    // down, (3, 3) would be blue from the lower right.
    EXPECT_FALSE(TextureTools::CopySurface(small, source));
    EXPECT_EQ(0xF800u, TexelAt(small, 2, 0, 0));
    EXPECT_EQ(0xF800u, TexelAt(small, 2, 3, 3));

    EXPECT_TRUE(TextureTools::CopySurface(same, source));
    EXPECT_EQ(0x7C00u, TexelAt(same, 2, 0, 0));
    EXPECT_EQ(0x801Fu, TexelAt(same, 2, 5, 5));  // blue, alpha bit kept
}

TEST_F(TextureToolsTest, CopySurfaceLogsAFailedLock)
{
    IDirect3DTexture9* t = Texture(8, 1, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
    ASSERT_NE(nullptr, t);
    IDirect3DSurface9* locked = nullptr;
    t->GetSurfaceLevel(0, &locked);
    m_Surfaces.push_back(locked);
    IDirect3DSurface9* plain = Surface(8, 8, D3DFMT_A8R8G8B8);
    size_t mark = LogMark();
    EXPECT_FALSE(TextureTools::CopySurface(locked, plain));
    EXPECT_NE(std::string::npos, LogSince(mark).find("FAILED to lock destination texture!\n"));
    mark = LogMark();
    // TexelAt below locks plain itself, so a lock left behind by CopySurface would show as
    // 0xDEADBEEF instead of 0.
    EXPECT_FALSE(TextureTools::CopySurface(plain, locked));
    EXPECT_NE(std::string::npos, LogSince(mark).find("FAILED to lock source texture!\n"));
    // The destination was unlocked again.
    EXPECT_EQ(0u, TexelAt(plain, 4, 0, 0));
}

TEST_F(TextureToolsTest, CopyTextureLevelByLevel)
{
    IDirect3DTexture9* source = Texture(8, 4, D3DFMT_A8R8G8B8);
    IDirect3DTexture9* destination = Texture(8, 4, D3DFMT_X8R8G8B8);
    IDirect3DTexture9* fewer = Texture(8, 2, D3DFMT_A8R8G8B8);
    ASSERT_TRUE(source && destination && fewer);
    // Red appears only in the 1 x 1 level, so magenta in the destination's last level shows that
    // it was filled from the source level of the same number.
    TextureTools::FillTexture(source, [](unsigned level, unsigned, unsigned) {
        return D3DXVECTOR3(level == 3 ? 1.0f : 0.0f, 0, 1);
    });
    EXPECT_TRUE(TextureTools::CopyTexture(destination, source));
    IDirect3DSurface9* last = nullptr;
    destination->GetSurfaceLevel(3, &last);
    EXPECT_EQ(0xFF00FFu, TexelAt(last, 4, 0, 0) & 0xFFFFFF);
    last->Release();

    // Unequal level counts give false in both directions; the levels both textures have are still
    // copied into fewer, as the blue in its level 1 shows.
    EXPECT_FALSE(TextureTools::CopyTexture(destination, fewer));
    EXPECT_FALSE(TextureTools::CopyTexture(fewer, source));
    IDirect3DSurface9* top = nullptr;
    fewer->GetSurfaceLevel(1, &top);
    EXPECT_EQ(0x0000FFu, TexelAt(top, 4, 0, 0) & 0xFFFFFF);
    top->Release();
}

TEST_F(TextureToolsTest, CopyTextureRefusesDxtSources)
{
    IDirect3DTexture9* dxt = Texture(8, 1, D3DFMT_DXT1);
    IDirect3DTexture9* destination = Texture(8, 1, D3DFMT_A8R8G8B8);
    ASSERT_TRUE(dxt && destination);
    IDirect3DSurface9* s = nullptr;
    destination->GetSurfaceLevel(0, &s);
    SetTexelAt(s, 4, 0, 0, 0x11223344);
    size_t mark = LogMark();
    EXPECT_FALSE(TextureTools::CopyTexture(destination, dxt));
    std::string log = LogSince(mark);
    EXPECT_NE(std::string::npos, log.find("FAILED to read info from DXT texture!\n"));
    // The first and last match coincide, so the message was logged once.
    EXPECT_EQ(log.find("FAILED to read"), log.rfind("FAILED to read"));
    EXPECT_EQ(0x11223344u, TexelAt(s, 4, 0, 0));
    s->Release();
}

TEST_F(TextureToolsTest, AlphaFromColour)
{
    IDirect3DSurface9* x8 = Surface(2, 2, D3DFMT_X8R8G8B8);
    IDirect3DSurface9* r5 = Surface(2, 2, D3DFMT_R5G6B5);
    ASSERT_TRUE(x8 && r5);
    SetTexelAt(x8, 4, 1, 0, 0x00FFFFFF);
    SetTexelAt(x8, 4, 0, 1, 0x00808080);
    SetTexelAt(r5, 2, 1, 1, 0xFFFF);
    TextureTools::AlphaFromColor(x8);
    TextureTools::AlphaFromColor(r5);
    EXPECT_EQ(0xFFFFFFFFu, TexelAt(x8, 4, 1, 0));
    EXPECT_EQ(0x80808080u, TexelAt(x8, 4, 0, 1));
    EXPECT_EQ(0u, TexelAt(x8, 4, 0, 0));
    EXPECT_EQ(0xFFFFu, TexelAt(r5, 2, 1, 1));

    IDirect3DTexture9* t = Texture(4, 2, D3DFMT_A4R4G4B4);
    ASSERT_NE(nullptr, t);
    TextureTools::FillTexture(t, [](unsigned, unsigned, unsigned) { return D3DXVECTOR3(1, 1, 1); });
    for (UINT level = 0; level < 2; ++level)
    {
        IDirect3DSurface9* s = nullptr;
        t->GetSurfaceLevel(level, &s);
        SetTexelAt(s, 2, 0, 0, 0x0FF0);  // white-ish without alpha: (1 + 1 + 0) / 3
        s->Release();
    }
    TextureTools::AlphaFromColor(t);
    for (UINT level = 0; level < 2; ++level)
    {
        IDirect3DSurface9* s = nullptr;
        t->GetSurfaceLevel(level, &s);
        // Red 15, green 15 and blue 0 have the mean 2/3; times 15 that is 10, so 0xA lands in the
        // top four bits, on both levels.
        EXPECT_EQ(0xAFF0u, TexelAt(s, 2, 0, 0)) << level;
        s->Release();
    }
}
