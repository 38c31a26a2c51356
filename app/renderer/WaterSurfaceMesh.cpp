// The water surface's buffers and drawing: the grid's index list and static
// vertex data, the per-frame heights, normals and tangent frames, and the
// draw with the water material or bare for the caustic pass.

#include "WaterSurface.h"

#include "Engine/Material.h"
#include "Engine/RenderStateManager.h"
#include "Engine/SpeedUps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Standalone slices of the shared pools.
constexpr DWORD kVertexUsage = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;

// Turns the base texture pointer into the wanted interface, or null when the texture is missing or
// of another kind. GetType is asked first because static_cast checks nothing: a 2D texture set as
// the environment map comes back as null here instead of being used as a cube.
template <class T>
T* AsTexture(IDirect3DBaseTexture9* texture, D3DRESOURCETYPE type)
{
    if (!texture || texture->GetType() != type)
        return nullptr;
    return static_cast<T*>(texture);
}
}

// Makes a buffer only when there is none or the present one is too small, so a grid that shrinks
// keeps its larger buffer. A 100 x 100 grid needs 360000 vertex bytes and 240000 tangent bytes;
// going down to 50 x 50 needs 90000 and 60000, and both buffers stay.
void WaterSurface::CreateBuffers()
{
    const uint32_t vertexBytes = m_uVertexCount * kVertexStride;
    const uint32_t tangentBytes = m_uVertexCount * kTangentStride;
    const uint32_t indexBytes = m_uIndexCount * 4u;
    if (!m_pVertexBuffer || m_uVertexCapacity < vertexBytes)
    {
        // The old buffer is let go before the new one is requested, so this surface does not hold
        // both at once.
        m_pVertexBuffer.reset();
        m_pVertexBuffer = CVertexBufferManager::Instance()->CreateBuffer(
            vertexBytes, kWaterFVF, kVertexUsage, D3DPOOL_DEFAULT, true, "Water");
        // A failed creation leaves capacity 0 and a null pointer, and the null makes the next call
        // try again.
        m_uVertexCapacity = m_pVertexBuffer ? vertexBytes : 0;
    }
    if (!m_pTangentBuffer || m_uTangentCapacity < tangentBytes)
    {
        m_pTangentBuffer.reset();
        m_pTangentBuffer = CVertexBufferManager::Instance()->CreateBuffer(
            tangentBytes, kWaterTangentFVF, kVertexUsage, D3DPOOL_DEFAULT, true, "WaterTangnets");
        m_uTangentCapacity = m_pTangentBuffer ? tangentBytes : 0;
    }
    if (!m_pIndexBuffer || m_uIndexCapacity < indexBytes)
    {
        m_pIndexBuffer.reset();
        m_pIndexBuffer = CIndexBufferManager::Instance()->CreateBuffer(
            indexBytes, D3DFMT_INDEX32, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true, "Water");
        m_uIndexCapacity = m_pIndexBuffer ? indexBytes : 0;
    }
    m_dLastClockTime = m_ClockTimer.GetTime();
}

// Writes what depends only on the grid's layout: the indices, the flat positions, upward normals
// and texture coordinates. UpdateMesh later overwrites height and normal of the inner vertices, so
// the border keeps the values from here. The mesh counts as valid unless one of the steps below
// fails.
void WaterSurface::FillStaticBuffers()
{
    m_bMeshValid = true;
    const uint32_t w = m_uWidth, h = m_uHeight;
    uint32_t* indices = m_pIndexBuffer ? static_cast<uint32_t*>(m_pIndexBuffer->Lock(true)) : nullptr;
    // A null pointer is accepted when there are no indices, as with a single row or column,
    // because the loops below then write nothing.
    if (!indices && m_uIndexCount > 0)
    {
        m_bMeshValid = false;
        return;
    }
    // Two triangles per cell, sharing the diagonal from v + 1 to v + w. In a 3 x 3 grid, cell 0
    // gives 0, 1, 3 and 1, 4, 3. Writing the bound as row + 1 < h keeps the unsigned arithmetic
    // from wrapping when h is 0.
    for (uint32_t row = 0; row + 1 < h; ++row)
        for (uint32_t col = 0; col + 1 < w; ++col)
        {
            uint32_t v = col + row * w;
            *indices++ = v;
            *indices++ = v + 1;
            *indices++ = v + w;
            *indices++ = v + 1;
            *indices++ = v + w + 1;
            *indices++ = v + w;
        }

    // The position count must match the vertex count, since the loop below indexes both arrays
    // with the same k + i * w.
    if (!m_pVertexBuffer || m_GridPositions.size() != m_uVertexCount)
    {
        m_bMeshValid = false;
        return;
    }
    WaterVertex* vertices = static_cast<WaterVertex*>(m_pVertexBuffer->Lock(true));
    if (!vertices)
    {
        m_bMeshValid = false;
        return;
    }
    for (uint32_t i = 0; i < h; ++i)
        for (uint32_t k = 0; k < w; ++k)
        {
            WaterVertex& vertex = vertices[k + i * w];
            const D3DXVECTOR3& p = m_GridPositions[k + i * w];
            vertex.x = p.x;
            vertex.y = p.y;
            vertex.z = p.z;
            vertex.nx = 0.0f;
            vertex.ny = 0.0f;
            vertex.nz = 1.0f;
            // Runs from 0 at the first column to 1 at the last: with w = 5, column 1 gets 0.25. A
            // single column would divide by zero, so it gets 0.
            vertex.u = w > 1 ? static_cast<float>(k) / static_cast<float>(w - 1) : 0.0f;
            vertex.v = h > 1 ? static_cast<float>(i) / static_cast<float>(h - 1) : 0.0f;
        }
}

// Steps the simulation if due, rebuilds the buffers if they are dirty, then writes heights,
// normals and tangent frames of the inner vertices. A step already taken by StepAhead is still
// picked up, because the decision to write rests on comparing heights and not on whether Update
// stepped in this call.
void WaterSurface::UpdateMesh()
{
    Update();
    if (m_bBuffersDirty && m_GridPositions.empty())
    {
        // A refused or unallocated grid draws nothing.
        m_bMeshValid = false;
        return;
    }
    if (m_bBuffersDirty)
    {
        CreateBuffers();
        FillStaticBuffers();
        m_bBuffersDirty = false;
        // Forgetting the last written heights makes the comparison below fail, so the freshly
        // filled flat buffers get the current heights even if no step has happened since.
        m_MeshHeights.clear();
    }
    if (!m_bMeshValid || !m_pVertexBuffer || !m_pTangentBuffer || !m_pIndexBuffer)
        return;
    const int W = m_uWidth, H = m_uHeight;
    const std::vector<float>& c = *m_pCurrent;
    if (c.size() != static_cast<size_t>(W) * H || m_pVertexBuffer->GetSize() < m_uVertexCount * kVertexStride ||
        m_pTangentBuffer->GetSize() < m_uVertexCount * kTangentStride)
        return;
    // The heights change only at a simulation step (10 a second against 25
    // or more frames): between steps the buffers already hold this mesh, and
    // rewriting them would only make the device wait for the draws that
    // still read them.
    if (SpeedUps::Enabled() && m_MeshHeights == c && m_vMeshNormalScale == m_vNormalScale &&
        m_fMeshZScale == m_fZScale)
        return;
    WaterVertex* vertices = static_cast<WaterVertex*>(m_pVertexBuffer->Lock(true));
    WaterTangent* tangents = static_cast<WaterTangent*>(m_pTangentBuffer->Lock(true));
    if (!vertices || !tangents)
        return;
    // Recorded only once both locks have succeeded; after a failed lock the comparison still sees
    // the old values and the next frame writes again.
    m_MeshHeights = c;
    m_vMeshNormalScale = m_vNormalScale;
    m_fMeshZScale = m_fZScale;
    // The border is left out because the normal needs all four neighbours. With W = 5, vertex 6
    // reads 5 and 7 in its row, 1 above and 11 below.
    for (int row = 1; row < H - 1; ++row)
        for (int col = 1; col < W - 1; ++col)
        {
            const size_t e = col + static_cast<size_t>(row) * W;
            WaterVertex& vertex = vertices[e];
            vertex.w = 1.0f;
            vertex.z = c[e] * m_fZScale;
            // The slope is the difference of the opposite neighbours times the normal scale;
            // m_fZScale plays no part. Heights 0.02 on the left and -0.01 on the right with scale
            // 1 give x = 0.03.
            D3DXVECTOR3 n((c[e - 1] - c[e + 1]) * m_vNormalScale.x, (c[e - W] - c[e + W]) * m_vNormalScale.y, 1.0f);
            vertex.nx = n.x;
            vertex.ny = n.y;
            vertex.nz = n.z;
            // B = N x (1, 0, 0), T = N x B.
            D3DXVECTOR3 b(0.0f, n.z, -n.y);
            // Since n.z is 1, neither t nor b can have zero length and both can be normalised.
            // Flat water, n = (0, 0, 1), gives t = (-1, 0, 0) and b = (0, 1, 0).
            D3DXVECTOR3 t(-(n.y * n.y + n.z * n.z), n.x * n.y, n.x * n.z);
            D3DXVECTOR3 tn, bn;
            D3DXVec3Normalize(&tn, &t);
            D3DXVec3Normalize(&bn, &b);
            tangents[e] = WaterTangent{tn.x, tn.y, tn.z, bn.x, bn.y, bn.z};
        }
    MeasureMesh(c);
}

// Takes the step early and measures its result without touching the buffers, so the box and slope
// run ahead of what is drawn until UpdateMesh writes the same heights.
bool WaterSurface::StepAhead()
{
    if (m_bGridDirty || m_bBuffersDirty || !m_bMeshValid)
        return false;
    Update();
    // Checked again after Update, before the heights are measured against the grid's size.
    if (m_bGridDirty || m_bBuffersDirty || m_pCurrent->size() != static_cast<size_t>(m_uWidth) * m_uHeight)
        return false;
    MeasureMesh(*m_pCurrent);
    return true;
}

// Must use the same height and normal formulas as UpdateMesh, otherwise the box and slope would
// not describe the mesh in the buffers. On a size mismatch the box is marked invalid and the slope
// keeps its former value.
void WaterSurface::MeasureMesh(const std::vector<float>& c)
{
    // The vertices as the buffers hold them: the grid's positions, the inner
    // ones raised to their scaled heights.
    const int W = m_uWidth, H = m_uHeight;
    m_bMeshBox = false;
    if (m_GridPositions.size() != static_cast<size_t>(W) * H || c.size() != m_GridPositions.size() || W == 0)
        return;
    float slope2 = 0.0f;
    m_vMeshMin = m_vMeshMax = m_GridPositions[0];
    for (int row = 0; row < H; ++row)
        for (int col = 0; col < W; ++col)
        {
            const size_t e = col + static_cast<size_t>(row) * W;
            D3DXVECTOR3 p = m_GridPositions[e];
            if (row > 0 && row < H - 1 && col > 0 && col < W - 1)
            {
                p.z = c[e] * m_fZScale;
                const float nx = (c[e - 1] - c[e + 1]) * m_vNormalScale.x;
                const float ny = (c[e - W] - c[e + W]) * m_vNormalScale.y;
                // Squared lengths are compared and the root is taken once at the end: nx = 0.3 and
                // ny = 0.4 give 0.25 here and a slope of 0.5. A grid without inner vertices ends
                // with 0.
                slope2 = std::max(slope2, nx * nx + ny * ny);
            }
            D3DXVec3Minimize(&m_vMeshMin, &m_vMeshMin, &p);
            D3DXVec3Maximize(&m_vMeshMax, &m_vMeshMax, &p);
        }
    m_fMaxSlope = std::sqrt(slope2);
    m_bMeshBox = true;
}

bool WaterSurface::GetMeshBox(D3DXVECTOR3* minimum, D3DXVECTOR3* maximum) const
{
    // The outputs are left untouched when there is no valid box.
    if (!m_bMeshBox)
        return false;
    *minimum = m_vMeshMin;
    *maximum = m_vMeshMax;
    return true;
}

void WaterSurface::Draw()
{
    if (!m_bMeshValid || !m_pVertexBuffer || !m_pIndexBuffer || !m_pMaterial)
        return;
    IDirect3DDevice9* device = m_pStateManager->GetDevice();
    if (!device)
        return;
    if (m_pMaterial->IsDirty())
        m_pMaterial->Rebuild();
    // The maps are refilled only after a texture change. A map the material lacks is skipped, and
    // a texture of the wrong kind leaves its map without one.
    if (m_bTexturesChanged)
    {
        if (Map* diffuse = m_pMaterial->GetDiffuseMap())
        {
            diffuse->ClearTextures();
            if (auto* texture = AsTexture<IDirect3DTexture9>(m_pRefractionTexture, D3DRTYPE_TEXTURE))
                diffuse->AddTexture(texture);
        }
        if (Map* projection = m_pMaterial->GetProjectionMap())
        {
            projection->ClearTextures();
            if (auto* texture = AsTexture<IDirect3DTexture9>(m_pDepthTexture, D3DRTYPE_TEXTURE))
                projection->AddTexture(texture);
        }
        // Emptying the texture list marks the map changed, so that the
        // material hands the new cube to its effect at the next pass.
        if (EnvironmentMap* environment = m_pMaterial->GetEnvironmentMap())
        {
            environment->ClearTextures();
            environment->SetCubeTexture(AsTexture<IDirect3DCubeTexture9>(m_pEnvironmentTexture, D3DRTYPE_CUBETEXTURE));
        }
        if (EnvironmentMap* specular = m_pMaterial->GetSpecularMap())
        {
            specular->ClearTextures();
            specular->SetCubeTexture(AsTexture<IDirect3DCubeTexture9>(m_pSpecularTexture, D3DRTYPE_CUBETEXTURE));
        }
        m_bTexturesChanged = false;
    }

    // The vertices are in grid coordinates, so moving the water needs only this matrix and no
    // rewriting of the buffers.
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, m_vPosition.x, m_vPosition.y, m_vPosition.z);
    m_pStateManager->SetTransform(D3DTS_WORLD, &world);

    IDirect3DVertexBuffer9* vertexBuffer = m_pVertexBuffer->GetBuffer();
    IDirect3DIndexBuffer9* indexBuffer = m_pIndexBuffer->GetBuffer();
    if (!vertexBuffer || !indexBuffer)
        return;
    // The buffer may be a slice of a shared pool: the byte offset places vertex 0 at the slice's
    // start, which is why the draw call passes base vertex 0, while the index slice is reached
    // through GetStartIndex.
    device->SetStreamSource(0, vertexBuffer, m_pVertexBuffer->GetOffset(), kVertexStride);
    device->SetIndices(indexBuffer);
    if (m_pTangentBuffer)
        if (IDirect3DVertexBuffer9* tangentBuffer = m_pTangentBuffer->GetBuffer())
            device->SetStreamSource(1, tangentBuffer, m_pTangentBuffer->GetOffset(), kTangentStride);

    const int passes = m_pMaterial->GetPassCount();
    for (int pass = 0; pass < passes; ++pass)
    {
        // The push and pop enclose each pass, so the ambient and culling changes made through the
        // state manager do not reach the next pass or later draws.
        m_pStateManager->PushStates();
        device->SetFVF(kWaterFVF);
        device->SetVertexShader(nullptr);
        m_pMaterial->ApplyPass(device, pass);
        // Set after ApplyPass so that these two values win over whatever the pass sets for them.
        m_pStateManager->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
        m_pStateManager->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_uVertexCount, m_pIndexBuffer->GetStartIndex(),
                                     m_uIndexCount / 3);
        m_pStateManager->PopStates();
    }
    // Stream 1 must not outlive the water: later draws with one stream
    // would otherwise keep a stale binding.
    device->SetStreamSource(1, nullptr, 0, 0);
}

// The world matrix, render states and shaders are the caller's to set beforehand. It binds no
// tangent stream and does not need a material, so it can draw where Draw would return early.
void WaterSurface::DrawGeometry()
{
    if (!m_pVertexBuffer || !m_pIndexBuffer || m_uIndexCount == 0)
        return;
    IDirect3DDevice9* device = m_pStateManager->GetDevice();
    if (!device)
        return;
    IDirect3DVertexBuffer9* vertexBuffer = m_pVertexBuffer->GetBuffer();
    IDirect3DIndexBuffer9* indexBuffer = m_pIndexBuffer->GetBuffer();
    if (!vertexBuffer || !indexBuffer)
        return;
    device->SetStreamSource(0, vertexBuffer, m_pVertexBuffer->GetOffset(), kVertexStride);
    device->SetIndices(indexBuffer);
    device->SetFVF(kWaterFVF);
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_uVertexCount, m_pIndexBuffer->GetStartIndex(),
                                 m_uIndexCount / 3);
}
