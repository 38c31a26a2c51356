// Tangent frames of a mesh: the smoother run, the rebuilt vertex and index
// slices in the smoother's vertex order, the 32-byte tangent stream and the
// tangent cache files.

#include "Engine/Mesh.h"

#include "Engine/FormatString.h"
#include "Engine/Log.h"
#include "Engine/Map.h"
#include "Engine/Material.h"
#include "Engine/Storage.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <windows.h>

namespace
{
bool g_bTangentCache = false;
// Shared by all meshes, so the cache folder is added to the main storage once per process.
bool g_bTangentStorageAdded = false;

constexpr DWORD kTangentFormat = D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE4(0) | D3DFVF_TEXCOORDSIZE4(1);  // 0xA0200
static_assert(kTangentFormat == 0xA0200, "tangent stream format");
// A 16-bit index reaches 65535, so 65536 vertices is the last count that fits.
constexpr uint32_t kMaxVertices16 = 65536;

// Reads count uint32 values; false when the file ends first.
bool ReadWords(Storage::IStorageFile* file, std::vector<uint32_t>& out, uint32_t count)
{
    // Checked before the resize, so a corrupt count cannot cause a huge allocation: a 100-byte
    // file allows at most 25 words. The size is that of the whole file, not of what is left, so
    // the read below must still deliver every byte.
    if (count > uint32_t(file->GetSize()) / 4)
        return false;
    out.resize(count);
    return count == 0 || file->Read(out.data(), int(count * 4)) == int(count * 4);
}

// An owner name that stays a plain file name inside the cache folder.
bool IsPlainFileName(const std::string& name)
{
    // Separators, a drive colon or ".." would let the name lead to another folder; "a/b" is
    // refused, "crate" passes.
    return name.find_first_of("\\/:") == std::string::npos && name.find("..") == std::string::npos;
}
}

void Mesh::DisableTangentCache() { g_bTangentCache = false; }
void Mesh::EnableTangentCache() { g_bTangentCache = true; }
bool Mesh::IsTangentCacheEnabled() { return g_bTangentCache; }

// A cache hit supplies the remap, the indices and the tangent stream, and ComputeTangentFrames
// then only rebuilds the vertex and index slices. On a miss it runs the smoother as well.
void Mesh::EnsureTangentFrames()
{
    bool loaded = g_bTangentCache && LoadTangents(m_bSmoothingPattern);
    ComputeTangentFrames(m_bSmoothingPattern, loaded);
}

// Does nothing once either tangent stream exists, smoothed or not. A dirty material is rebuilt
// first, so the question whether it needs tangents is put to its current state.
void Mesh::PrepareTangentFrames()
{
    if (m_pTangentBuffers[0] || m_pTangentBuffers[1] || !m_pMaterial)
        return;
    if (m_pMaterial->IsDirty())
        m_pMaterial->Rebuild();
    if (m_pMaterial->NeedsTangentFrames())
        EnsureTangentFrames();
}

// Unpacks raw vertices into smoother records: position at byte 0, normal at 12, texture
// coordinates at 24 or 32.
void Mesh::FillSmootherVertices(bool smoothed, std::vector<MendVertex>& records) const
{
    // Tangents follow the texture coordinates that the bump map uses; any set other than the first
    // is read from the second one, at byte 32.
    int set = 0;
    if (m_pMaterial && m_pMaterial->GetBumpMap() && m_pMaterial->GetBumpMap()->GetTexCoordIndex() != 0)
        set = 1;
    const std::vector<uint8_t>& source = smoothed && !m_SmoothedVertices.empty() ? m_SmoothedVertices : *m_pVertices;
    const uint32_t texOffset = set ? 32 : 24;
    const size_t sourceCount = m_uStride ? source.size() / m_uStride : 0;
    for (size_t j = 0; j < records.size(); ++j)
    {
        // After a cache hit the remap is already filled and record j comes from loaded vertex
        // m_VertexRemap[j]. Before a smoother run it is empty and the order is unchanged.
        size_t index = m_VertexRemap.empty() ? j : m_VertexRemap[j];
        if (index >= sourceCount)
            continue;
        const uint8_t* v = source.data() + index * m_uStride;
        MendVertex& r = records[j];
        std::memcpy(&r.pos, v, 12);
        D3DXVECTOR3 normal(0, 0, 1);
        if (m_uStride >= 24)
        {
            std::memcpy(&normal, v + 12, 12);
            // Written as a negated comparison so that a NaN length is replaced too, not only a
            // zero one.
            if (!(D3DXVec3Length(&normal) > FLT_EPSILON))
                normal = D3DXVECTOR3(0, 0, 1);
        }
        r.normal = normal;
        // The second set needs a stride of at least 40 bytes, the first one 32; with less, the
        // coordinates are not read.
        if (texOffset + 8 <= m_uStride)
        {
            std::memcpy(&r.s, v + texOffset, 4);
            std::memcpy(&r.t, v + texOffset + 4, 4);
        }
    }
}

// Rebuilds the mesh in the smoother's vertex order. With fromCache set, LoadTangents must have
// succeeded just before, because its remap, indices and vertex count are used as they stand.
void Mesh::ComputeTangentFrames(bool smoothed, bool fromCache)
{
    // Set once the split vertices have proved too many, so the costly smoother run is not
    // repeated.
    if (m_bTangentsFailed)
        return;
    std::vector<MendVertex> records(m_uVertexCount);
    if (!fromCache)
    {
        m_Indices32.assign(m_pIndices->begin(), m_pIndices->begin() + size_t(m_uTriangleCount) * 3);
        // The vertices are in their current order; an earlier run's map
        // would point past it.
        m_VertexRemap.clear();
    }
    // Has to follow the clearing above, since it reads through m_VertexRemap whenever that is not
    // empty.
    FillSmootherVertices(smoothed, records);
    if (!fromCache)
    {
        MeshMender mender;
        // The smoother works in place: records can grow as vertices are split, the indices are
        // rewritten to match, and the remap names the source vertex of each record.
        mender.Run(records, m_Indices32, m_VertexRemap);
        if (records.size() > kMaxVertices16)
        {
            // 16-bit indices cannot address the split vertices: draw the mesh
            // without a tangent stream rather than with scrambled triangles.
            LogPrintf("ERROR: tangent frames of mesh %u of object %s need %u vertices; 16-bit indices hold %u\n",
                      m_uMeshIndex, GetOwnerName().c_str(), unsigned(records.size()), kMaxVertices16);
            // No buffer has been replaced yet, so the mesh keeps its old slices. The empty remap
            // also makes SaveTangents skip this mesh.
            m_VertexRemap.clear();
            m_Indices32.clear();
            m_bTangentsFailed = true;
            return;
        }
    }
    // Remap entries refer to the old vertex order, so the slice is built while m_pVertices is
    // still in that order. Remapping the arrays first would apply the map twice.
    RecreateVertexBuffer(records, smoothed, m_VertexRemap);
    RecreateIndexBuffer(m_Indices32);
    m_uVertexCount = static_cast<uint32_t>(records.size());
    m_uTriangleCount = static_cast<uint32_t>(m_Indices32.size() / 3);
    // New arrays are allocated instead of changing the old ones, so another holder of the shared
    // pointers keeps its data unchanged.
    m_pIndices = std::make_shared<std::vector<uint16_t>>(m_Indices32.begin(), m_Indices32.end());
    m_pVertices = std::make_shared<std::vector<uint8_t>>(RemapVertices(*m_pVertices, m_VertexRemap));
    if (!m_SmoothedVertices.empty())
        m_SmoothedVertices = RemapVertices(m_SmoothedVertices, m_VertexRemap);
    m_bSmoothedInBuffer = smoothed;
    // After a cache hit LoadTangents has already filled the tangent slice.
    if (!fromCache)
        CreateTangentBuffer(smoothed, records);
}

void Mesh::RecreateVertexBuffer(const std::vector<MendVertex>& records, bool smoothed,
                                const std::vector<uint32_t>& remap)
{
    std::vector<SkinRecord> kept;
    if (!m_SkinData.empty())
    {
        // The records are rewritten in the new order, so the old ones must be kept to read from.
        // With a remap of 0, 1, 2, 1, new vertex 3 takes both the bytes and the skin record of old
        // vertex 1.
        kept = m_SkinData;
        m_SkinData.resize(records.size());
    }
    m_pVertexBuffer = CVertexBufferManager::Instance()->CreateBuffer(
        UINT(m_uStride * records.size()), m_dwVertexFormat, GetNewBufferUsage() | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT,
        false, GetBufferName());
    uint8_t* out = static_cast<uint8_t*>(m_pVertexBuffer->Lock(true));
    const std::vector<uint8_t>& source = smoothed && !m_SmoothedVertices.empty() ? m_SmoothedVertices : *m_pVertices;
    const size_t sourceCount = m_uStride ? source.size() / m_uStride : 0;
    if (out)
    {
        for (size_t i = 0; i < records.size() && i < remap.size(); ++i)
        {
            if (remap[i] >= sourceCount)
                continue;
            std::memcpy(out + i * m_uStride, source.data() + size_t(remap[i]) * m_uStride, m_uStride);
            if (!kept.empty() && remap[i] < kept.size())
                m_SkinData[i] = kept[remap[i]];
        }
    }
    // The bone stream holds one record per vertex and must follow the new count and order.
    if (!m_SkinData.empty())
    {
        CreateBoneInfoBuffer();
        m_bBoneDataResolved = false;
    }
}

void Mesh::RecreateIndexBuffer(const std::vector<uint32_t>& indices32)
{
    m_pIndexBuffer = CIndexBufferManager::Instance()->CreateBuffer(
        UINT(indices32.size() * 2), D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, GetBufferName());
    uint16_t* out = static_cast<uint16_t*>(m_pIndexBuffer->Lock(true));
    // The mask loses nothing as long as the indices stay below 65536, which the vertex limit in
    // ComputeTangentFrames and LoadTangents ensures.
    if (out)
        for (size_t k = 0; k < indices32.size(); ++k)
            out[k] = static_cast<uint16_t>(indices32[k] & 0xFFFF);
}

// Gives one vertex per remap entry, so a split vertex is copied several times. An entry outside
// the source leaves its vertex zeroed.
std::vector<uint8_t> Mesh::RemapVertices(const std::vector<uint8_t>& bytes, const std::vector<uint32_t>& remap) const
{
    std::vector<uint8_t> out(remap.size() * m_uStride);
    const size_t count = m_uStride ? bytes.size() / m_uStride : 0;
    for (size_t i = 0; i < remap.size(); ++i)
        if (remap[i] < count)
            std::memcpy(out.data() + i * m_uStride, bytes.data() + size_t(remap[i]) * m_uStride, m_uStride);
    return out;
}

// Sized from m_uVertexCount at 32 bytes each, two sets of four floats, so the count must already
// be the one after splitting.
Mesh::VertexSlice Mesh::MakeTangentSlice()
{
    return CVertexBufferManager::Instance()->CreateBuffer(m_uVertexCount * 32, kTangentFormat,
                                                         GetNewBufferUsage() | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT,
                                                         false, GetBufferName());
}

void Mesh::CreateTangentBuffer(bool smoothed, const std::vector<MendVertex>& records)
{
    VertexSlice slice = MakeTangentSlice();
    float* out = static_cast<float*>(slice->Lock(true));
    if (out)
    {
        for (size_t i = 0; i < records.size() && (i + 1) * 32 <= slice->GetSize(); ++i)
        {
            // Eight floats make one 32-byte vertex, so vertex 3 starts at float 24, byte 96. The
            // tangent is padded with 1, while the fourth float of the binormal carries the
            // smoother's w.
            float* r = out + i * 8;
            const MendVertex& v = records[i];
            r[0] = v.tangent.x;
            r[1] = v.tangent.y;
            r[2] = v.tangent.z;
            r[3] = 1.0f;
            r[4] = v.binormal.x;
            r[5] = v.binormal.y;
            r[6] = v.binormal.z;
            r[7] = v.w;
        }
    }
    // Slot 1 holds the smoothed stream and slot 0 the plain one.
    m_pTangentBuffers[smoothed ? 1 : 0] = slice;
}

// Needs two files: one with the remap and indices, one with the raw tangent stream. Returning
// false sends EnsureTangentFrames to the smoother, and up to the opening of the second file no
// member of the mesh has changed.
bool Mesh::LoadTangents(bool smoothed)
{
    Storage::CMainStorage* storage = Storage::CMainStorage::Instance();
    if (!g_bTangentStorageAdded)
    {
        // Never deleted: the main storage keeps it until the process ends.
        Storage::CDiskStorage* tangents = new Storage::CDiskStorage;
        tangents->SetRoot("Tangents");
        storage->AddStorage(tangents, true);
        g_bTangentStorageAdded = true;
    }
    const std::string owner = GetOwnerName();
    std::string name = FormatString(smoothed ? "%s%u.mends" : "%s%u.mend", owner.c_str(), m_uMeshIndex);
    Storage::IStorageFile* file = storage->Open(name.c_str());
    if (!file)
        return false;
    std::vector<uint32_t> remap, indices;
    uint32_t n = 0, m = 0;
    // The layout is a count, the remap, a count, the indices. Four vertices and six indices take 4
    // + 16 + 4 + 24 = 48 bytes. The chain stops at the first short read, so the second count is
    // not taken from the wrong place.
    bool ok = file->Read(&n, 4) == 4 && ReadWords(file, remap, n) && file->Read(&m, 4) == 4 &&
              ReadWords(file, indices, m);
    storage->Close(file);
    // A cache file must describe this mesh: remap entries address the
    // loaded vertices, indices the remapped ones, whole 16-bit triangles.
    const size_t loaded = m_uStride ? m_pVertices->size() / m_uStride : 0;
    for (uint32_t v : remap)
        ok = ok && v < loaded;
    for (uint32_t i : indices)
        ok = ok && i < n;
    ok = ok && m % 3 == 0 && n <= kMaxVertices16;
    if (!ok)
    {
        LogPrintf("ERROR: tangent cache file %s does not fit mesh %u of object %s\n", name.c_str(), m_uMeshIndex,
                  owner.c_str());
        return false;
    }

    name = FormatString(smoothed ? "%s%u.tbns" : "%s%u.tbn", owner.c_str(), m_uMeshIndex);
    file = storage->Open(name.c_str());
    if (!file)
        return false;
    m_VertexRemap = std::move(remap);
    // Set before MakeTangentSlice, which takes its size from this count.
    m_uVertexCount = n;
    m_Indices32 = std::move(indices);
    VertexSlice slice = MakeTangentSlice();
    void* out = slice->Lock(true);
    if (out)
        file->Read(out, int(m_uVertexCount * 32));
    storage->Close(file);
    m_pTangentBuffers[smoothed ? 1 : 0] = slice;
    return true;
}

// Writes the two files that LoadTangents reads, so the names and layout must stay the same in
// both. It needs the remap and indices that a smoother run or a cache load leaves behind.
void Mesh::SaveTangents(bool smoothed)
{
    if (m_VertexRemap.empty() || m_Indices32.empty())
        return;
    const std::string owner = GetOwnerName();
    if (!IsPlainFileName(owner))
    {
        LogPrintf("ERROR: object name %s cannot name a tangent cache file\n", owner.c_str());
        return;
    }
    // The result is ignored because the call also fails when the folder already exists.
    CreateDirectoryA("Tangents", nullptr);
    // Owner "Crate" with mesh index 2 gives Crate2.mends when smoothed and Crate2.mend when not.
    std::string path = FormatString(smoothed ? "Tangents\\%s%u.mends" : "Tangents\\%s%u.mend", owner.c_str(),
                                    m_uMeshIndex);
    if (FILE* f = std::fopen(path.c_str(), "wb"))
    {
        uint32_t n = uint32_t(m_VertexRemap.size()), m = uint32_t(m_Indices32.size());
        std::fwrite(&n, 4, 1, f);
        std::fwrite(m_VertexRemap.data(), 4, n, f);
        std::fwrite(&m, 4, 1, f);
        std::fwrite(m_Indices32.data(), 4, m, f);
        std::fclose(f);
    }
    const VertexSlice& slice = m_pTangentBuffers[smoothed ? 1 : 0];
    if (!slice)
        return;
    path = FormatString(smoothed ? "Tangents\\%s%u.tbns" : "Tangents\\%s%u.tbn", owner.c_str(), m_uMeshIndex);
    const void* data = slice->Lock(false);
    if (!data)
        return;
    if (FILE* f = std::fopen(path.c_str(), "wb"))
    {
        // Limited to the slice size, so the write does not read past the locked memory.
        std::fwrite(data, 1, std::min<size_t>(size_t(m_uVertexCount) * 32, slice->GetSize()), f);
        std::fclose(f);
    }
}

// Uses the same layout as the .mend file. With no remap and no indices it still writes two zero
// counts, 8 bytes, which LoadRemap accepts.
void Mesh::SaveRemap(const std::string& path) const
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    uint32_t n = uint32_t(m_VertexRemap.size()), m = uint32_t(m_Indices32.size());
    std::fwrite(&n, 4, 1, f);
    std::fwrite(m_VertexRemap.data(), 4, n, f);
    std::fwrite(&m, 4, 1, f);
    std::fwrite(m_Indices32.data(), 4, m, f);
    std::fclose(f);
}

bool Mesh::LoadRemap(const std::string& path)
{
    Storage::CMainStorage* storage = Storage::CMainStorage::Instance();
    Storage::IStorageFile* file = storage->Open(path.c_str());
    if (!file)
        return false;
    // Read into locals first, so a file that is too short leaves the current remap and indices as
    // they were.
    std::vector<uint32_t> remap, indices;
    uint32_t n = 0, m = 0;
    bool ok = file->Read(&n, 4) == 4 && ReadWords(file, remap, n) && file->Read(&m, 4) == 4 &&
              ReadWords(file, indices, m);
    storage->Close(file);
    if (!ok)
    {
        LogPrintf("ERROR: remap file %s is shorter than its counts\n", path.c_str());
        return false;
    }
    // The vertices themselves are not remapped here, so the vertex count
    // stays that of the data the mesh holds.
    m_VertexRemap = std::move(remap);
    m_Indices32 = std::move(indices);
    return true;
}
