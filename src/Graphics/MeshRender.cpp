// Drawing a mesh pass by pass, its frustum and occlusion tests, the wireframe
// debug view and the per-pass device-state dump.

#include "Engine/Mesh.h"

#include "Engine/DebugInfo.h"
#include "Engine/DeviceStateDump.h"
#include "Engine/Effect.h"
#include "Engine/FormatString.h"
#include "Engine/Log.h"
#include "Engine/Material.h"
#include "Engine/RenderStateManager.h"

#include <cstdio>
#include <cstring>
#include <windows.h>

namespace
{
// Length factor for the normal and tangent lines that RenderDebugInfo draws, shared by all meshes.
float g_fDebugVectorLength = 0.01f;
// Running totals over all meshes. They grow until the matching reset is called.
int g_iTrianglesDrawn = 0;
int g_iDrawCalls = 0;

// True when some corner lies strictly on the inner side of every plane.
bool CornersInside(const D3DXVECTOR3* corners, const D3DXPLANE* planes, int planeCount)
{
    // A box is rejected only when a single plane has all eight corners on or behind it. The test
    // errs towards visible: a box near a corner of the frustum can pass although no part of it is
    // inside. For the plane x > 0, a corner at x = 0 does not count as inside.
    for (int p = 0; p < planeCount; ++p)
    {
        bool any = false;
        for (int c = 0; c < 8 && !any; ++c)
            any = planes[p].a * corners[c].x + planes[p].b * corners[c].y + planes[p].c * corners[c].z +
                      planes[p].d > 0.0f;
        if (!any)
            return false;
    }
    return true;
}

// Reads eight corners without checking, so callers must first make sure the list has that size.
void TransformCorners(const std::vector<D3DXVECTOR3>& corners, const D3DXMATRIX& world, D3DXVECTOR3* out)
{
    for (int c = 0; c < 8; ++c)
        D3DXVec3TransformCoord(&out[c], &corners[c], &world);
}
}

void Mesh::SetDebugVectorLength(float length) { g_fDebugVectorLength = length; }
float Mesh::GetDebugVectorLength() { return g_fDebugVectorLength; }
int Mesh::GetTrianglesDrawn() { return g_iTrianglesDrawn; }
void Mesh::ResetTrianglesDrawn() { g_iTrianglesDrawn = 0; }
void Mesh::AddTrianglesDrawn(int count) { g_iTrianglesDrawn += count; }
int Mesh::GetDrawCalls() { return g_iDrawCalls; }
void Mesh::ResetDrawCalls() { g_iDrawCalls = 0; }

// Draws the mesh once per material pass, or once when no material is in use. Each pass binds
// tangents and bones, applies the material, then binds the geometry and draws, all between a push
// and a pop so that its states do not leak into the next pass.
void Mesh::Render(IDirect3DDevice9* device)
{
    const bool useMaterial = m_pMaterial && m_bMaterialEnabled;
    int passCount = 1;
    if (useMaterial)
        passCount = m_pMaterial->GetPassCount();
    if (passCount < 0)
        return;
    if (useMaterial)
    {
        // The name is read at every draw: a material that changes its effect
        // may keep its technique at the same address with another name.
        Technique* technique = m_pMaterial->GetTechnique();
        // With no technique at hand, the last one seen and its flag stay in force.
        if (technique)
        {
            m_pLastTechnique = technique;
            m_bOmniTechnique = technique->GetName() == "OmniPass";
        }
    }
    // This comes before the buffer checks, so the vertex set is chosen even when nothing is drawn
    // afterwards.
    SelectVertexSet(m_bSmoothingPattern && m_bOmniTechnique);
    if (passCount <= 0 || !device || !m_pVertexBuffer || !m_pIndexBuffer)
        return;

    CRenderStateManager* states = CRenderStateManager::Instance();
    CDeviceBindings& bindings = states->Bindings();
    for (int pass = 0; pass < passCount; ++pass)
    {
        states->PushStates();
        // The next free vertex stream. Stream 0 carries the vertices, so bone data goes to stream
        // 1, or to 2 when tangents have taken 1.
        UINT stream = 1;
        // A disabled material draws nothing of its own, tangents included.
        if (useMaterial && m_pMaterial->NeedsTangentFrames())
        {
            // There is one tangent buffer per vertex set: slot 1 for the smoothing pattern, slot 0
            // otherwise.
            VertexSlice* tangents = &m_pTangentBuffers[m_bSmoothingPattern ? 1 : 0];
            if (!*tangents)
            {
                // Tangent frames are built on first need. The slot is taken again afterwards, and
                // if it is still empty, stream 1 is unbound instead.
                EnsureTangentFrames();
                tangents = &m_pTangentBuffers[m_bSmoothingPattern ? 1 : 0];
            }
            if (*tangents)
            {
                (*tangents)->Update();
                // A tangent record is 32 bytes, with the tangent at byte 0 and the binormal at
                // byte 16, as the debug view reads them.
                bindings.SetStreamSource(device, 1, (*tangents)->GetBuffer(), (*tangents)->GetOffset(), 32);
                stream = 2;
            }
            else
                bindings.SetStreamSource(device, 1, nullptr, 0, 0);
        }
        else
            bindings.SetStreamSource(device, 1, nullptr, 0, 0);

        if (m_bSkinningEnabled && m_pBoneInfoBuffer)
            SetBoneMatrices(device, stream);
        else
            bindings.SetStreamSource(device, stream, nullptr, 0, 0);

        // The fixed-function setup is done before the material's pass is applied, so a pass that
        // sets its own vertex shader takes precedence.
        if (m_bSetVertexFormat)
        {
            bindings.SetFVF(device, m_dwVertexFormat);
            bindings.SetVertexShader(device, nullptr);
        }
        if (useMaterial)
            m_pMaterial->ApplyPass(device, pass);
        // Set after the material so that the mesh's own cull mode wins. Zero means no override;
        // Direct3D's cull modes start at 1.
        if (m_dwCullMode != 0)
            states->SetRenderState(D3DRS_CULLMODE, m_dwCullMode);
        // The dump comes after the pass has been applied, so it sees the states this pass draws
        // with. Its name is built from owner, mesh and pass, for example Tree_Mesh03_Pass00.
        if (m_bDumpRenderInformation)
        {
            const std::string owner = GetOwnerName();
            LogPrintf("Out render information %u mesh of %s object\n", m_uMeshIndex, owner.c_str());
            std::string name = FormatString("%s_Mesh%02u_Pass%02u", owner.c_str(), m_uMeshIndex, pass);
            DumpRenderInformation(name);
            DumpMeshInfo(name);
        }
        m_pIndexBuffer->Update();
        bindings.SetIndices(device, m_pIndexBuffer->GetBuffer());
        m_pVertexBuffer->Update();
        bindings.SetStreamSource(device, 0, m_pVertexBuffer->GetBuffer(), m_pVertexBuffer->GetOffset(), m_uStride);
        // Turns a byte offset into an index number, at two bytes per 16-bit index: offset 120
        // starts at index 60. The vertex offset is given to the stream instead, so the draw's base
        // vertex stays 0.
        const UINT start = m_pIndexBuffer->GetOffset() / 2;
        // An empty mesh issues no draw: Direct3D refuses zero primitives.
        if (m_uTriangleCount > 0)
        {
            if (states->UpdateClipPlane())
            {
                device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_uVertexCount, start, 1);
                states->UpdateClipPlane();
            }
            device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_uVertexCount, start, m_uTriangleCount);
        }
        // Counts per pass: a mesh of 100 triangles drawn in 3 passes adds 300 triangles and 3 draw
        // calls.
        g_iTrianglesDrawn += static_cast<int>(m_uTriangleCount);
        g_iDrawCalls += 1;
        states->PopStates();
    }
}

// Answers afresh for the given planes and leaves the cached visibility alone. Without planes or a
// full set of corners nothing can be ruled out, so the mesh counts as inside.
bool Mesh::IsInFrustum(const D3DXPLANE* planes) const
{
    if (!planes || m_Corners.size() != 8)
        return true;
    D3DXVECTOR3 corners[8];
    TransformCorners(m_Corners, GetSceneLinks()->GetOwnerWorldMatrix(m_pOwner), corners);
    return CornersInside(corners, planes, 6);
}

// Returns the box in local space along with the owner's world matrix; the corners are not
// transformed here. On failure the outputs stay untouched.
bool Mesh::GetPlacedBox(D3DXVECTOR3* low, D3DXVECTOR3* high, D3DXMATRIX* world) const
{
    if (m_Corners.size() != 8)
        return false;
    *low = *high = m_Corners[0];
    for (const D3DXVECTOR3& corner : m_Corners)
    {
        D3DXVec3Minimize(low, low, &corner);
        D3DXVec3Maximize(high, high, &corner);
    }
    *world = GetSceneLinks()->GetOwnerWorldMatrix(m_pOwner);
    return true;
}

// Returns the stored answer unless a recompute is asked for, and even then does the work only if
// the planes or the world transform have changed since the last test.
bool Mesh::IsVisible(bool recompute)
{
    if (!recompute)
        return m_bVisible;
    const D3DXPLANE* planes = GetSceneLinks()->GetFrustumPlanes();
    // Without planes or corners the last known answer stands.
    if (!planes || m_Corners.size() != 8)
        return m_bVisible;
    const D3DXMATRIX* world = CRenderStateManager::Instance()->GetTransform(D3DTS_WORLD);
    // The comparison is bytewise, so any difference in the bits, however small, leads to a new
    // test.
    if (std::memcmp(planes, m_CachedPlanes, sizeof(m_CachedPlanes)) == 0 &&
        std::memcmp(world, &m_CachedWorld, sizeof(m_CachedWorld)) == 0)
        return m_bVisible;
    std::memcpy(m_CachedPlanes, planes, sizeof(m_CachedPlanes));
    m_CachedWorld = *world;
    D3DXVECTOR3 corners[8];
    TransformCorners(m_Corners, GetSceneLinks()->GetOwnerWorldMatrix(m_pOwner), corners);
    m_bVisible = CornersInside(corners, planes, 6);
    return m_bVisible;
}

// Unlike the overload with a flag, this one tests on every call. It refreshes the cached planes
// and matrix too, so a later IsVisible(true) with the same inputs can reuse the result.
bool Mesh::IsVisible()
{
    const D3DXPLANE* planes = GetSceneLinks()->GetFrustumPlanes();
    if (!planes || m_Corners.size() != 8)
        return m_bVisible;
    std::memcpy(m_CachedPlanes, planes, sizeof(m_CachedPlanes));
    m_CachedWorld = *CRenderStateManager::Instance()->GetTransform(D3DTS_WORLD);
    D3DXVECTOR3 corners[8];
    TransformCorners(m_Corners, GetSceneLinks()->GetOwnerWorldMatrix(m_pOwner), corners);
    m_bVisible = CornersInside(corners, planes, 6);
    return m_bVisible;
}

// Tests the mesh's box against each occluder volume in turn. The flag is cleared first, so each
// early return leaves the mesh not occluded.
void Mesh::UpdateOcclusion(IDirect3DDevice9* device)
{
    m_bOccluded = false;
    CMeshSceneLinks* links = GetSceneLinks();
    if (!m_pOccluderManager || !links->IsOwnerOccludable(m_pOwner) || m_Corners.size() != 8 || !device)
        return;
    const size_t volumes = links->GetOccluderVolumeCount(m_pOccluderManager);
    if (volumes == 0)
        return;
    // The world matrix comes from the device here, so it has to be set for this mesh before the
    // call. If it cannot be read, the corners are tested as they are.
    D3DXMATRIX world;
    if (FAILED(device->GetTransform(D3DTS_WORLD, &world)))
        D3DXMatrixIdentity(&world);
    // This buffer is static and so shared by all meshes; calls must not overlap.
    static D3DXVECTOR3 s_Corners[8];
    TransformCorners(m_Corners, world, s_Corners);
    for (size_t v = 0; v < volumes; ++v)
    {
        const D3DXPLANE* planes = links->GetOccluderVolumePlanes(m_pOccluderManager, v);
        if (!planes)
            continue;
        // The box is hidden only if all eight corners are on or behind all five planes of one
        // volume. The sign is the reverse of the frustum test, because these planes face outward.
        // Two volumes that each cover half of the box do not add up to occlusion.
        bool occluded = true;
        for (int p = 0; p < 5 && occluded; ++p)
            for (int c = 0; c < 8 && occluded; ++c)
                if (planes[p].a * s_Corners[c].x + planes[p].b * s_Corners[c].y + planes[p].c * s_Corners[c].z +
                        planes[p].d > 0.0f)
                    occluded = false;
        if (occluded)
        {
            m_bOccluded = true;
            return;
        }
    }
}

// Runs the whole test on each call instead of returning a stored result, and answers false when
// there is no device.
bool Mesh::IsOccluded()
{
    UpdateOcclusion(CRenderStateManager::Instance()->GetDevice());
    return m_bOccluded;
}

// Draws the mesh as a wireframe through the fixed-function pipeline, then adds lines for the
// normals and, where present, the tangent frames. The push comes after the early return, so it is
// always matched by the pop at the end.
void Mesh::RenderDebugInfo()
{
    CRenderStateManager* states = CRenderStateManager::Instance();
    IDirect3DDevice9* device = states->GetDevice();
    if (!device || !m_pVertexBuffer || !m_pIndexBuffer)
        return;
    states->PushStates();
    m_pIndexBuffer->Update();
    m_pVertexBuffer->Update();
    CDeviceBindings& bindings = states->Bindings();
    bindings.SetIndices(device, m_pIndexBuffer->GetBuffer());
    bindings.SetStreamSource(device, 0, m_pVertexBuffer->GetBuffer(), 0, m_uStride);
    bindings.SetFVF(device, m_dwVertexFormat);
    bindings.SetVertexShader(device, nullptr);
    bindings.SetPixelShader(device, nullptr);
    states->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    states->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    // Stage 0 passes on only this constant, for both colour and alpha, so the lines are plain
    // white whatever the textures or lighting. Disabling stage 1 ends the texture cascade there.
    states->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
    states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    states->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    states->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    states->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    // The stream was bound at offset 0, so the slice's place is given as a base vertex instead.
    // Offset 640 with stride 32 starts at vertex 20, which works only if the offset is a multiple
    // of the stride.
    if (m_uTriangleCount > 0 && m_uStride)
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, m_pVertexBuffer->GetOffset() / m_uStride, 0, m_uVertexCount,
                                     m_pIndexBuffer->GetOffset() / 2, m_uTriangleCount);
    g_iTrianglesDrawn += static_cast<int>(m_uTriangleCount);

    // Normals use the inverse transpose of the world matrix, which keeps them perpendicular to the
    // surface under uneven scaling. A matrix without an inverse falls back to identity.
    D3DXMATRIX world = GetSceneLinks()->GetOwnerWorldMatrix(m_pOwner), normals;
    if (!D3DXMatrixInverse(&normals, nullptr, &world))
        D3DXMatrixIdentity(&normals);
    D3DXMatrixTranspose(&normals, &normals);
    const uint8_t* vertices = static_cast<const uint8_t*>(m_pVertexBuffer->Lock(false));
    // The normal is read from bytes 12 to 23, right after the position, so shorter vertices get no
    // lines.
    if (vertices && m_uStride >= 24)
    {
        const VertexSlice& tangentSlice = m_pTangentBuffers[m_bSmoothingPattern ? 1 : 0];
        // Tangents are used only if the slice covers every vertex: 100 vertices need 3200 bytes.
        // Otherwise just the normals are drawn.
        const uint8_t* tangents =
            tangentSlice && tangentSlice->GetSize() >= m_uVertexCount * 32u
                ? static_cast<const uint8_t*>(tangentSlice->Lock(false))
                : nullptr;
        CDebugInfo* debug = CDebugInfo::Instance();
        const float length = g_fDebugVectorLength;
        const size_t count = std::min<size_t>(m_uVertexCount, m_pVertexBuffer->GetSize() / m_uStride);
        for (size_t i = 0; i < count; ++i)
        {
            D3DXVECTOR3 position, normal, p, n;
            std::memcpy(&position, vertices + i * m_uStride, 12);
            std::memcpy(&normal, vertices + i * m_uStride + 12, 12);
            D3DXVec3TransformCoord(&p, &position, &world);
            D3DXVec3TransformNormal(&n, &normal, &normals);
            debug->AddLine(p, p + n * length, D3DXVECTOR4(1, 0, 0, 1));
            if (tangents)
            {
                D3DXVECTOR3 tangent, binormal, t, b;
                std::memcpy(&tangent, tangents + i * 32, 12);
                std::memcpy(&binormal, tangents + i * 32 + 16, 12);
                D3DXVec3TransformNormal(&t, &tangent, &normals);
                D3DXVec3TransformNormal(&b, &binormal, &normals);
                debug->AddLine(p, p + t * length, D3DXVECTOR4(0, 1, 0, 1));
                debug->AddLine(p, p + b * length, D3DXVECTOR4(0, 0, 1, 1));
            }
        }
    }
    states->PopStates();
}

// Writes the material's technique names and pass counts to MeshInfo.txt in the given directory,
// replacing an earlier file. Without a material the file is created but stays empty.
void Mesh::DumpMeshInfo(const std::string& directory)
{
    // The result is ignored because the directory may already exist. Only the last path level is
    // created, and if the directory is still missing, the open below fails and the dump is quietly
    // dropped.
    CreateDirectoryA(directory.c_str(), nullptr);
    FILE* file = std::fopen((directory + "\\MeshInfo.txt").c_str(), "wb");
    if (!file)
        return;
    if (m_pMaterial)
    {
        if (m_pMaterial->IsPerLightLighting())
            if (Technique* ambient = m_pMaterial->GetAmbientTechnique())
                std::fprintf(file, "Ambient effect: %s [%u]\n", ambient->GetName().c_str(),
                             unsigned(ambient->GetPassCount()));
        if (Technique* technique = m_pMaterial->GetTechnique())
            std::fprintf(file, "Effect: %s; Technique: %s [%u]\n", m_pMaterial->GetEffectName().c_str(),
                         technique->GetName().c_str(), unsigned(technique->GetPassCount()));
    }
    std::fclose(file);
}
