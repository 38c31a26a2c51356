// A Windows cursor turned into the device cursor: the surface handed to
// SetCursorProperties, read back by a recording device.
#include "FrameworkTestSupport.h"
#include "TestDevice.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Keeps what the cursor code passes in and forwards nothing to the wrapped device. The pixels are
// copied out during the call, so a test can read them after the surface has gone. They are
// appended to m_Pixels, so At fits the first surface received: use a fresh recorder for each
// conversion.
class CCursorDevice : public CDeviceProxy
{
public:
    using CDeviceProxy::CDeviceProxy;
    UINT m_uHotX = 0, m_uHotY = 0, m_uWidth = 0, m_uHeight = 0;
    std::vector<DWORD> m_Pixels;
    int m_iCalls = 0;

    HRESULT STDMETHODCALLTYPE SetCursorProperties(UINT x, UINT y, IDirect3DSurface9* surface) override
    {
        ++m_iCalls;
        m_uHotX = x;
        m_uHotY = y;
        D3DSURFACE_DESC desc;
        surface->GetDesc(&desc);
        m_uWidth = desc.Width;
        m_uHeight = desc.Height;
        D3DLOCKED_RECT locked;
        if (SUCCEEDED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
        {
            // Pitch counts bytes and may include padding, so it is divided by 4 to step in DWORDs.
            // The copy is packed to the width, which is the row length At multiplies by.
            for (UINT y2 = 0; y2 < desc.Height; ++y2)
                for (UINT x2 = 0; x2 < desc.Width; ++x2)
                    m_Pixels.push_back(static_cast<DWORD*>(locked.pBits)[y2 * locked.Pitch / 4 + x2]);
            surface->UnlockRect();
        }
        return S_OK;
    }
    DWORD At(UINT x, UINT y) const { return m_Pixels[y * m_uWidth + x]; }
};

class DeviceCursorTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(S_OK, m_Device.Create(64, 64)) << m_Device.GetError(); }
    TestCommon::CTestDevice m_Device;
};
}

TEST_F(DeviceCursorTest, MonochromeCursorKeepsItsTransparencyAndColours)
{
    // 32x32: the left half transparent; white on top, black below.
    BYTE andPlane[32 * 4], xorPlane[32 * 4];
    for (int row = 0; row < 32; ++row)
        for (int b = 0; b < 4; ++b)
        {
            // Bytes 0 and 1 hold columns 0 to 15. A set AND bit keeps the screen and a clear one
            // lets the XOR bit choose white or black.
            andPlane[row * 4 + b] = b < 2 ? 0xFF : 0x00;
            xorPlane[row * 4 + b] = row < 16 ? 0xFF : 0x00;
        }
    HCURSOR cursor = CreateCursor(GetModuleHandleA(nullptr), 3, 4, 32, 32, andPlane, xorPlane);
    ASSERT_NE(nullptr, cursor);
    CCursorDevice device(m_Device.GetDevice());
    EXPECT_EQ(S_OK, DXUtil::SetDeviceCursor(&device, cursor));
    ASSERT_EQ(1, device.m_iCalls);
    EXPECT_EQ(3u, device.m_uHotX);
    EXPECT_EQ(4u, device.m_uHotY);
    ASSERT_EQ(32u, device.m_uWidth);
    ASSERT_EQ(32u, device.m_uHeight);
    // Here both planes are set, which Windows would draw as inverted screen; the expected pixel is
    // plain transparent.
    EXPECT_EQ(0u, device.At(0, 0));
    EXPECT_EQ(0u, device.At(15, 31));
    // Column 20 lies in byte 2, where AND is clear: row 2 has XOR set and gives opaque white, row
    // 30 has it clear and gives opaque black.
    EXPECT_EQ(0xFFFFFFFFu, device.At(20, 2));
    EXPECT_EQ(0xFF000000u, device.At(20, 30));
    DestroyCursor(cursor);
}

TEST_F(DeviceCursorTest, ColourCursorTakesItsColourBitmap)
{
    const int size = 16;
    std::vector<BYTE> mask(size * 2, 0);  // 16 pixels = 2 bytes a row, padded to a word
    for (int row = 0; row < size; ++row)
        mask[row * 2] = row < 4 ? 0xFF : 0x00;  // the top-left 8x4 block transparent
    HBITMAP maskBitmap = CreateBitmap(size, size, 1, 1, mask.data());
    // The alpha byte is zero throughout, so the opaque 0xFF00FF00 expected below can come only
    // from the mask.
    std::vector<DWORD> colours(size * size, 0x0000FF00);
    HBITMAP colourBitmap = CreateBitmap(size, size, 1, 32, colours.data());
    // FALSE makes this a cursor, so the hot spot (1, 2) counts.
    ICONINFO info = {FALSE, 1, 2, maskBitmap, colourBitmap};
    HCURSOR cursor = CreateIconIndirect(&info);
    ASSERT_NE(nullptr, cursor);
    CCursorDevice device(m_Device.GetDevice());
    EXPECT_EQ(S_OK, DXUtil::SetDeviceCursor(&device, cursor));
    ASSERT_EQ(16u, device.m_uHeight);
    EXPECT_EQ(1u, device.m_uHotX);
    EXPECT_EQ(2u, device.m_uHotY);
    EXPECT_EQ(0u, device.At(3, 1));
    EXPECT_EQ(0xFF00FF00u, device.At(3, 8));
    EXPECT_EQ(0xFF00FF00u, device.At(12, 1));
    DestroyIcon(cursor);
    // CreateIconIndirect copies both bitmaps, so the test still owns these two.
    DeleteObject(maskBitmap);
    DeleteObject(colourBitmap);
}

TEST_F(DeviceCursorTest, NothingToConvertFails)
{
    CCursorDevice device(m_Device.GetDevice());
    EXPECT_EQ(E_FAIL, DXUtil::SetDeviceCursor(&device, nullptr));
    EXPECT_EQ(E_FAIL, DXUtil::SetDeviceCursor(nullptr, LoadCursorA(nullptr, MAKEINTRESOURCEA(32512))));
    // Both failures must come before the device is called.
    EXPECT_EQ(0, device.m_iCalls);
}
