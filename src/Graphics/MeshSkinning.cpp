// GPU skinning of a mesh (bone-information stream and the "BoneMatrices"
// palette) and the CPU blend of two vertex-animation frames.

#include "Engine/Mesh.h"

#include "Engine/DebugInfo.h"
#include "Engine/Effect.h"
#include "Engine/EffectVariable.h"
#include "Engine/Material.h"
#include "Engine/RenderStateManager.h"
#include "Engine/SoftwareMesh.h"

#include <algorithm>
#include <cstring>

// Switching off only clears the flag: the bone buffer is kept for the next switch on, and the
// culling flag is left as it is.
void Mesh::SetSkinningEnabled(bool on)
{
    m_bSkinningEnabled = on;
    if (!on)
        return;
    // The buffer is built once per set of skin data; clearing the resolved flag makes the next
    // SetBoneMatrices or DrawBoneBoxes look up the bone objects again.
    if (!m_SkinData.empty() && !m_pBoneInfoBuffer)
    {
        CreateBoneInfoBuffer();
        m_bBoneDataResolved = false;
    }
    // The bones move the vertices out of the loaded bounding box.
    m_bCullingEnabled = false;
}

// Writes one 16-byte record per vertex, in vertex order, so 100 vertices take 1600 bytes. The
// stream must match the vertex buffer entry for entry, which is why RecreateVertexBuffer calls
// this again after vertices are split.
void Mesh::CreateBoneInfoBuffer()
{
    m_pBoneInfoBuffer = CVertexBufferManager::Instance()->CreateBuffer(
        UINT(m_SkinData.size() * 16), D3DFVF_XYZ | D3DFVF_DIFFUSE, 0, D3DPOOL_DEFAULT, false, "BoneInfo");
    uint8_t* out = static_cast<uint8_t*>(m_pBoneInfoBuffer->Lock(true));
    if (!out)
        return;
    for (size_t i = 0; i < m_SkinData.size(); ++i)
    {
        // The record is edited as a copy, so m_SkinData keeps its 255 markers for a later rebuild.
        SkinRecord r = m_SkinData[i];
        // Index 255 marks an unused influence. Weights are cleared first because the test needs
        // the marker, which the next loop overwrites with 0 to keep the index inside the palette.
        // Indices 4, 255, 255, 255 become 4, 0, 0, 0, with the second and third weights zero.
        for (int k = 0; k < 3; ++k)
            if (r.indices[k] == 255)
                r.weights[k] = 0.0f;
        for (int k = 0; k < 4; ++k)
            if (r.indices[k] == 255)
                r.indices[k] = 0;
        std::memcpy(out + i * 16, &r, 16);
    }
}

// Looks up each bone's scene object by name and works out the fixed part of its skinning matrix.
// It runs again whenever m_bBoneDataResolved has been cleared, for instance after a bone is
// renamed.
void Mesh::InitBoneMatrices()
{
    CMeshSceneLinks* links = GetSceneLinks();
    // Slots run to the highest palette index, so a sparse palette still has
    // a slot for every bone; slots without a bone object stay identity.
    size_t slots = m_Bones.size();
    // Palette indices 0, 1 and 5 give six slots, of which 2 to 4 have no object.
    for (const Bone& bone : m_Bones)
        slots = std::max<size_t>(slots, size_t(bone.paletteIndex) + 1);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    m_BoneObjects.assign(slots, nullptr);
    m_BoneOffsets.assign(slots, identity);
    const D3DXMATRIX ownerPose = links->GetOwnerBindPose(m_pOwner);
    for (const Bone& bone : m_Bones)
    {
        Object* object = links->FindObject(m_pScene, bone.name);
        m_BoneObjects[bone.paletteIndex] = object;
        if (!object)
            continue;
        D3DXMATRIX pose = links->GetObjectBindPose(object), inverse;
        // A bind pose that cannot be inverted counts as identity, which leaves the owner's bind
        // pose as the offset.
        if (!D3DXMatrixInverse(&inverse, nullptr, &pose))
            D3DXMatrixIdentity(&inverse);
        // With row vectors this takes a vertex from mesh space through the owner's bind pose into
        // the bone's own space. SetBoneMatrices appends the bone's current world matrix, so a bone
        // still in its bind pose gives back the owner's bind pose.
        D3DXMatrixMultiply(&m_BoneOffsets[bone.paletteIndex], &ownerPose, &inverse);
    }
    m_bBoneDataResolved = true;
}

// Returns the next free stream number: stream + 1 when the bone stream is used, or stream
// unchanged when the material has no palette variable or there is no bone buffer. The caller can
// go on numbering from the result.
UINT Mesh::SetBoneMatrices(IDirect3DDevice9* device, UINT stream)
{
    if (!m_bBoneDataResolved)
        InitBoneMatrices();
    // The variable is held weakly and looked up again when the material changes or the variable
    // has been destroyed, so a rebuilt technique does not leave a dangling reference.
    if (m_pMaterial != m_pPaletteMaterial || m_pPaletteVariable.expired())
    {
        m_pPaletteMaterial = m_pMaterial;
        m_pPaletteVariable.reset();
        if (Technique* technique = m_pMaterial ? m_pMaterial->GetTechnique() : nullptr)
            m_pPaletteVariable = technique->GetVariable("BoneMatrices");
    }
    std::shared_ptr<EffectVariable> variable = m_pPaletteVariable.lock();
    if (!variable || !m_pBoneInfoBuffer)
        return stream;
    CMeshSceneLinks* links = GetSceneLinks();
    // Each slot takes three vectors, so 50 slots upload 150.
    m_Palette.assign(m_BoneObjects.size() * 3, D3DXVECTOR4(0, 0, 0, 0));
    for (size_t k = 0; k < m_BoneObjects.size(); ++k)
    {
        D3DXMATRIX m = m_BoneOffsets[k];
        if (m_BoneObjects[k])
        {
            D3DXMATRIX world = links->GetObjectWorldMatrix(m_BoneObjects[k]);
            m = m_BoneOffsets[k] * world;
        }
        // Each vector is a column of the matrix, with the translation from row 3 in its w. The
        // fourth column is 0, 0, 0, 1 for an affine matrix, so it need not be sent.
        for (int c = 0; c < 3; ++c)
            m_Palette[k * 3 + c] = D3DXVECTOR4(m(0, c), m(1, c), m(2, c), m(3, c));
    }
    variable->SetVectorArray(m_Palette.data(), uint32_t(m_Palette.size()));
    m_pBoneInfoBuffer->Update();
    if (device)
        CRenderStateManager::Instance()->Bindings().SetStreamSource(device, stream, m_pBoneInfoBuffer->GetBuffer(),
                                                                  m_pBoneInfoBuffer->GetOffset(), 16);
    return stream + 1;
}

// Overwrites the vertex buffer with the mix of two frames: t = 0 gives frame a, t = 1 gives frame
// b, and t = 0.25 takes three quarters of a and one quarter of b.
void Mesh::BlendFrames(const SoftwareMesh* a, const SoftwareMesh* b, float t)
{
    if (!m_pVertexBuffer || !a || !b)
        return;
    uint8_t* out = static_cast<uint8_t*>(m_pVertexBuffer->Lock(true));
    if (!out || m_uStride < 24)
        return;
    const SoftwareMesh::Vertex* va = a->GetVertices();
    const SoftwareMesh::Vertex* vb = b->GetVertices();
    // The smallest count wins, so neither frame is read past its end and the buffer is not overrun
    // when the sizes differ.
    const size_t count = std::min<size_t>({m_uVertexCount, a->GetVertexCount(), b->GetVertexCount(),
                                           m_pVertexBuffer->GetSize() / m_uStride});
    const float s = 1.0f - t;
    for (size_t i = 0; i < count; ++i)
    {
        SoftwareMesh::Vertex v;
        v.position = va[i].position * s + vb[i].position * t;
        v.normal = va[i].normal * s + vb[i].normal * t;
        // Only position and normal are written; the other bytes of each vertex, such as texture
        // coordinates, are not touched here.
        std::memcpy(out + i * m_uStride, &v, sizeof(v));
    }
}

// Names are the keys for finding bone objects, so the resolved flag is cleared to force a new
// lookup.
void Mesh::AppendBoneNameSuffix(const std::string& suffix)
{
    for (Bone& bone : m_Bones)
        bone.name += suffix;
    m_bBoneDataResolved = false;
}

// Only the first bone with the old name is changed; a duplicate further on keeps it.
void Mesh::RenameBone(const std::string& oldName, const std::string& newName)
{
    for (Bone& bone : m_Bones)
        if (bone.name == oldName)
        {
            bone.name = newName;
            break;
        }
    m_bBoneDataResolved = false;
}

void Mesh::DrawBoneBoxes()
{
    if (!m_bBoneDataResolved)
        InitBoneMatrices();
    CMeshSceneLinks* links = GetSceneLinks();
    D3DXVECTOR3 extent = m_vBoxMax - m_vBoxMin;
    // A tenth of the box's shortest side, so that a bone without children still shows. Sides of 2,
    // 1 and 0.5 give 0.05; an inverted box is clamped to 0.
    float least = std::max(0.0f, std::min({extent.x, extent.y, extent.z})) * 0.1f;
    std::vector<D3DXVECTOR3> children;
    for (Object* object : m_BoneObjects)
    {
        if (!object)
            continue;
        // The box starts around the bone's origin and grows to take in each child position, all in
        // the bone's own space.
        D3DXVECTOR3 lo(-least / 2, -least / 2, -least / 2), hi(least / 2, least / 2, least / 2);
        links->GetChildPositions(object, children);
        for (const D3DXVECTOR3& p : children)
        {
            D3DXVec3Minimize(&lo, &lo, &p);
            D3DXVec3Maximize(&hi, &hi, &p);
        }
        D3DXMATRIX world = links->GetObjectWorldMatrix(object);
        // Only the centre is moved to world space; the size stays in bone space and goes to AddBox
        // together with the world matrix.
        D3DXVECTOR3 localCentre = (lo + hi) * 0.5f, centre;
        D3DXVec3TransformCoord(&centre, &localCentre, &world);
        CDebugInfo::Instance()->AddBox(centre, hi - lo, world, D3DXVECTOR4(1, 1, 1, 1));
    }
}
