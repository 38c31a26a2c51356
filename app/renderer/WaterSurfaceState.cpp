// The water surface's queries and files: bounds, height at a point, a drop
// at a point, the binary state file and the raw height snapshot.

#include "WaterSurface.h"

#include "Engine/FormatString.h"
#include "Engine/Log.h"
#include "Engine/Storage.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <regex>

namespace
{
// Layout: magic at 0, version at 4, width and height as 16-bit values at 8 and 10, the flag at 12,
// zeros from 16 up to byte 132, where the cell records begin.
constexpr size_t kStateHeaderBytes = 132;
// Eight floats: one for m_CellTable1, one for m_CellTable2, six for m_CellTable6.
constexpr size_t kCellRecordBytes = 32;
constexpr uint32_t kStateVersion = 1;

// Copies the bytes out because an offset in the buffer need not be aligned for T. The caller
// checks the length first.
template <class T>
T ReadValue(const uint8_t* data)
{
    T value;
    memcpy(&value, data, sizeof(T));
    return value;
}

template <class T>
void AppendValue(std::vector<uint8_t>& out, T value)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof(T));
}

// An empty file counts as read, with no data; LoadState depends on telling that from a file that
// can't be opened.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* data)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        return false;
    bool ok = fseek(file, 0, SEEK_END) == 0;
    long size = ok ? ftell(file) : -1;
    ok = ok && size >= 0 && fseek(file, 0, SEEK_SET) == 0;
    if (ok)
    {
        data->resize(static_cast<size_t>(size));
        ok = size == 0 || fread(data->data(), 1, data->size(), file) == data->size();
    }
    fclose(file);
    return ok;
}

// Copies the resource out of the running program's own module, so LoadState can parse it just like
// a file.
bool ReadResource(int resourceId, std::vector<uint8_t>* data)
{
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(resourceId), "CLOCKWATERDATFILE");
    HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes)
        return false;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    data->assign(p, p + SizeofResource(nullptr, found));
    return true;
}
}

// ---- queries ----------------------------------------------------------------------

void WaterSurface::GetBounds(bool wholeGrid, float out[6]) const
{
    for (int i = 0; i < 6; ++i)
        out[i] = 0.0f;
    // Until the grid is built the six zeros set above are the answer.
    if (m_bGridDirty || m_GridPositions.empty() || m_uWidth == 0 || m_uHeight == 0)
        return;
    size_t first, last;
    if (wholeGrid)
    {
        first = 0;
        // The last vertex in row order: a 5 x 4 grid gives 4 + 3 * 5 = 19.
        last = (m_uWidth - 1u) + static_cast<size_t>(m_uHeight - 1u) * m_uWidth;
    }
    else
    {
        if (m_uInnerColumns == 0 || m_uInnerRows == 0)
            return;
        first = m_iLeft + static_cast<size_t>(m_iTop) * m_uWidth;
        // With width 8, left 2, top 1 and an inner part of 3 x 2, the corners are vertices 2 + 1 *
        // 8 = 10 and 4 + 2 * 8 = 20.
        last = (m_iLeft + m_uInnerColumns - 1u) + static_cast<size_t>(m_iTop + m_uInnerRows - 1u) * m_uWidth;
    }
    if (last >= m_GridPositions.size())
        return;
    const D3DXVECTOR3 a = m_GridPositions[first] + m_vPosition;
    const D3DXVECTOR3 b = m_GridPositions[last] + m_vPosition;
    out[0] = a.x;
    out[1] = a.y;
    out[2] = a.z;
    out[3] = b.x;
    out[4] = b.y;
    out[5] = b.z;
}

// Takes the grid as evenly spaced between its first and last vertex. The point is in the grid's
// own space: m_vPosition, which GetBounds adds, plays no part here.
bool WaterSurface::FindCell(const D3DXVECTOR3& point, int* column, int* row) const
{
    if (m_GridPositions.empty() || m_uWidth < 2 || m_uHeight < 2)
        return false;
    const D3DXVECTOR3& first = m_GridPositions.front();
    const D3DXVECTOR3& last = m_GridPositions.back();
    if (last.x == first.x || last.y == first.y)
        return false;
    float fx = (point.x - first.x) / (last.x - first.x) * (m_uWidth - 1);
    float fy = (point.y - first.y) / (last.y - first.y) * (m_uHeight - 1);
    // The negated comparisons also turn away NaN, which must not reach the integer casts. A point
    // exactly on the far edge passes, with the last column or row as its cell.
    if (!(fx >= 0.0f) || !(fy >= 0.0f) || fx > m_uWidth - 1 || fy > m_uHeight - 1)
        return false;
    *column = static_cast<int>(fx);
    *row = static_cast<int>(fy);
    return true;
}

float WaterSurface::GetHeightAt(const D3DXVECTOR3& point) const
{
    int column, row;
    if (!FindCell(point, &column, &row))
        return 0.0f;
    const int W = m_uWidth;
    // On the far edge there is no next vertex to interpolate with.
    if (column + 1 >= W || row + 1 >= m_uHeight)
        return 0.0f;
    const std::vector<float>& c = *m_pCurrent;
    const size_t v = column + static_cast<size_t>(row) * W;
    if (v + W + 1 >= c.size() || v + W + 1 >= m_GridPositions.size())
        return 0.0f;

    // The grid supplies x and y only; the height comes from the current buffer.
    auto corner = [&](size_t i) {
        return D3DXVECTOR3(m_GridPositions[i].x, m_GridPositions[i].y, c[i]);
    };
    auto cross2 = [](const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& p) {
        return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    };
    D3DXVECTOR3 a = corner(v), b = corner(v + 1), d = corner(v + W);
    float s1 = cross2(a, b, point), s2 = cross2(b, d, point), s3 = cross2(d, a, point);
    // Three cross products of one sign mean inside, whichever way the triangle winds. A point on
    // the diagonal gives a zero and is taken by this first triangle.
    bool inFirst = (s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0);
    D3DXVECTOR3 p0, p1, p2;
    if (inFirst)
    {
        p0 = a;
        p1 = b;
        p2 = d;
    }
    else
    {
        p0 = d;
        p1 = b;
        p2 = corner(v + W + 1);
    }
    // The plane through the three corners, solved for the height.
    float det = (p1.x - p0.x) * (p2.y - p0.y) - (p2.x - p0.x) * (p1.y - p0.y);
    // Corners in one line span no plane, and the divisions below need a determinant.
    if (std::fabs(det) < 1.1920929e-7f)
        return 0.0f;
    // l1 and l2 are the weights of p1 and p2. With corner heights 1, 3 and 5 and weights 0.25 and
    // 0.5 the height is 1 + 0.5 + 2 = 3.5.
    float l1 = ((point.x - p0.x) * (p2.y - p0.y) - (p2.x - p0.x) * (point.y - p0.y)) / det;
    float l2 = ((p1.x - p0.x) * (point.y - p0.y) - (point.x - p0.x) * (p1.y - p0.y)) / det;
    return p0.z + l1 * (p1.z - p0.z) + l2 * (p2.z - p0.z);
}

void WaterSurface::AddDropAt(const D3DXVECTOR3& point, float size)
{
    int column, row;
    if (!FindCell(point, &column, &row))
        return;
    // AddStamp gets a bare pointer and the grid's dimensions, so the buffer must really have that
    // size.
    if (m_pCurrent->size() != static_cast<size_t>(m_uWidth) * m_uHeight)
        return;
    AddStamp(m_pCurrent->data(), m_uWidth, m_uHeight, column, row, size);
}

// ---- state file -------------------------------------------------------------------

bool WaterSurface::LoadState(const std::string& path, int resourceId)
{
    std::vector<uint8_t> data;
    // The file goes first; the resource stands in only when the path is empty or the file can't be
    // read. A file that reads but fails a check below ends the load without trying the resource.
    bool fromFile = !path.empty() && ReadWholeFile(path, &data);
    if (fromFile && data.empty())
        return false;
    if (!fromFile && (resourceId == 0 || !ReadResource(resourceId, &data)))
        return false;
    // The length is tested first, since the reads after it rely on a whole header.
    if (data.size() < kStateHeaderBytes || ReadValue<uint32_t>(&data[0]) != kStateMagic ||
        ReadValue<uint16_t>(&data[8]) != m_uWidth || ReadValue<uint16_t>(&data[10]) != m_uHeight)
        return false;
    // Cells lie between vertices, one fewer each way: a 5 x 4 grid has 4 * 3 = 12 cells and needs
    // 132 + 12 * 32 = 516 bytes.
    const size_t columns = m_uWidth > 0 ? m_uWidth - 1u : 0, rows = m_uHeight > 0 ? m_uHeight - 1u : 0;
    if (data.size() < kStateHeaderBytes + columns * rows * kCellRecordBytes)
    {
        LogPrintf("Water: the state file \"%s\" is too short for its grid\n", path.c_str());
        return false;
    }
    // Members change only from here on, after every check, so a refused file leaves the former
    // state as it was.
    m_bStateFlag = ReadValue<uint32_t>(&data[12]) != 0;
    m_CellTable1.assign(columns, std::vector<float>(rows));
    m_CellTable2.assign(columns, std::vector<float>(rows));
    m_CellTable6.assign(columns, std::vector<float>(rows * 6));
    const uint8_t* record = &data[kStateHeaderBytes];
    // Records run down one column before the next, the same order SaveState writes.
    for (size_t x = 0; x < columns; ++x)
        for (size_t y = 0; y < rows; ++y, record += kCellRecordBytes)
        {
            m_CellTable1[x][y] = ReadValue<float>(record);
            m_CellTable2[x][y] = ReadValue<float>(record + 4);
            for (int k = 0; k < 6; ++k)
                m_CellTable6[x][y * 6 + k] = ReadValue<float>(record + 8 + 4 * k);
        }
    return true;
}

bool WaterSurface::SaveState(const std::string& path) const
{
    // Opening for writing empties an existing file at once, so a write that fails later doesn't
    // leave the old state behind.
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    std::vector<uint8_t> out;
    AppendValue<uint32_t>(out, kStateMagic);
    AppendValue<uint32_t>(out, kStateVersion);
    AppendValue<uint16_t>(out, m_uWidth);
    AppendValue<uint16_t>(out, m_uHeight);
    AppendValue<uint32_t>(out, m_bStateFlag ? 1u : 0u);
    // Pads the 16 bytes written so far to the full header, so the first record lands where
    // LoadState looks for it.
    out.resize(kStateHeaderBytes, 0);
    const size_t columns = m_uWidth > 0 ? m_uWidth - 1u : 0, rows = m_uHeight > 0 ? m_uHeight - 1u : 0;
    // Cells the tables do not hold (never loaded, or another grid) are zero.
    auto cell = [](const std::vector<std::vector<float>>& table, size_t x, size_t y) {
        return x < table.size() && y < table[x].size() ? table[x][y] : 0.0f;
    };
    for (size_t x = 0; x < columns; ++x)
        for (size_t y = 0; y < rows; ++y)
        {
            AppendValue<float>(out, cell(m_CellTable1, x, y));
            AppendValue<float>(out, cell(m_CellTable2, x, y));
            for (size_t k = 0; k < 6; ++k)
                AppendValue<float>(out, cell(m_CellTable6, x, y * 6 + k));
        }
    bool ok = fwrite(out.data(), 1, out.size(), file) == out.size();
    // Buffered bytes may fail only when the file is closed, so that result counts too. The call
    // stands first so that the file is closed even after a failed write.
    ok = fclose(file) == 0 && ok;
    return ok;
}

// ---- height snapshot --------------------------------------------------------------

bool WaterSurface::SaveHeights(const std::string& nameFormat) const
{
    if (m_pCurrent->empty() || m_pPrevious->empty())
        return false;
    // The format comes from the caller; it must take exactly one number.
    static const std::regex oneNumber("[^%]*(%%[^%]*)*%0?[0-9]*[diu]([^%]|%%)*");
    // The format is handed to a printf-style call with one integer. "water%04d.raw" and "100%%_%d"
    // pass; "%s" and "%d_%d" don't.
    if (!std::regex_match(nameFormat, oneNumber))
    {
        LogPrintf("Water: unusable height file name format \"%s\"\n", nameFormat.c_str());
        return false;
    }
    for (int n = 1; n < 10000; ++n)
    {
        std::string name = FormatString(nameFormat.c_str(), n);
        // Numbers whose file exists are passed over, so each snapshot gets the first free name.
        if (name.empty() || GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES)
            continue;
        FILE* file = fopen(name.c_str(), "wb");
        if (!file)
        {
            LogPrintf("Water: can't write the height file \"%s\"\n", name.c_str());
            return false;
        }
        // Current heights first, then the previous ones, with no header; LoadHeights reads them in
        // this order.
        bool ok = fwrite(m_pCurrent->data(), sizeof(float), m_pCurrent->size(), file) == m_pCurrent->size() &&
                  fwrite(m_pPrevious->data(), sizeof(float), m_pPrevious->size(), file) == m_pPrevious->size();
        ok = fclose(file) == 0 && ok;
        return ok;
    }
    // Every number from 1 to 9999 was passed over.
    return false;
}

bool WaterSurface::LoadHeights(const std::string& pattern)
{
    const size_t count = static_cast<size_t>(m_uWidth) * m_uHeight;
    if (count == 0)
        return false;
    Storage::CMainStorage* storage = Storage::CMainStorage::Instance();
    std::vector<std::string> names;
    try
    {
        storage->FindFiles(pattern.c_str(), &names);
    }
    catch (const std::regex_error&)
    {
        LogPrintf("Water: unusable height file pattern \"%s\"\n", pattern.c_str());
        return false;
    }
    for (const std::string& name : names)
    {
        Storage::IStorageFile* file = storage->Open(name.c_str());
        if (!file)
            continue;
        bool taken = false;
        // With no header, size is the only sign that a file fits: two floats a vertex, so a 64 x
        // 48 grid needs 8 * 3072 = 24576 bytes.
        if (static_cast<size_t>(file->GetSize()) == 8 * count)
        {
            // Both halves are read aside first, so a short read leaves the present heights alone
            // and the next file gets its turn.
            std::vector<float> current(count), previous(count);
            const int bytes = static_cast<int>(count * sizeof(float));
            if (file->Read(current.data(), bytes) == bytes && file->Read(previous.data(), bytes) == bytes)
            {
                m_pCurrent = std::make_shared<std::vector<float>>(std::move(current));
                m_pPrevious = std::make_shared<std::vector<float>>(std::move(previous));
                taken = true;
            }
        }
        // Closed on both outcomes, before the return.
        storage->Close(file);
        if (taken)
            return true;
    }
    return false;
}
