/*
 * Holds one effect parameter as a tagged value: m_Type says which member is current, and Dump
 * prints that one. The first single-value setter fixes the type, and from then on single-value
 * setters of another type do nothing, without a log line. The array setters instead take over the
 * type on each call and keep only the caller's pointer, with the count cut to m_uCapacity.
 */
#include "Engine/EffectVariable.h"

#include "Engine/Log.h"

EffectVariable::EffectVariable(const char* name, const char* effectName)
    : m_strName(name ? name : ""), m_strEffectName(effectName ? effectName : "")
{
    // D3DXMATRIX's default constructor leaves its elements unset, so identity gives a defined
    // start value.
    D3DXMatrixIdentity(&m_Matrix);
}

void EffectVariable::SetDword(DWORD value)
{
    // An undefined variable adopts this type; after SetVector, for instance, the call leaves both
    // m_Type and m_dwValue as they were.
    if (m_Type == TVUndefined)
        m_Type = TVDWORD;
    if (m_Type == TVDWORD)
        m_dwValue = value;
}

void EffectVariable::SetVector(const D3DXVECTOR4& value)
{
    if (m_Type == TVUndefined)
        m_Type = TVVector;
    if (m_Type == TVVector)
        m_Vector = value;
}

void EffectVariable::SetMatrix(const D3DXMATRIX& value)
{
    if (m_Type == TVUndefined)
        m_Type = TVMatrix;
    if (m_Type == TVMatrix)
        m_Matrix = value;
}

void EffectVariable::SetTexture(IDirect3DBaseTexture9* texture)
{
    if (m_Type == TVUndefined)
        m_Type = TVTexture;
    if (m_Type == TVTexture)
        m_pTexture = texture;
}

void EffectVariable::SetMatrixArray(const D3DXMATRIX* matrices, uint32_t count)
{
    // Keeps the stored count within capacity: with a capacity of 64, a call with 70 matrices is
    // logged and stored as 64.
    if (count > m_uCapacity)
    {
        LogPrintf("Error: constant float4x4 matrix array too big (%u > %u) [%s: %s]\n", count,
                  m_uCapacity, m_strEffectName.c_str(), m_strName.c_str());
        count = m_uCapacity;
    }
    // No elements are copied, so the caller's array must outlive its use here, and later changes
    // to it show through.
    m_pMatrixArray = matrices;
    m_Type = TVMatrixArray;
    m_uMatrixCount = count;
}

void EffectVariable::SetVectorArray(const D3DXVECTOR4* vectors, uint32_t count)
{
    if (count > m_uCapacity)
    {
        LogPrintf("Error: constant float4 vector array too big (%u > %u) [%s: %s]\n", count,
                  m_uCapacity, m_strEffectName.c_str(), m_strName.c_str());
        count = m_uCapacity;
    }
    m_pVectorArray = vectors;
    m_Type = TVVectorArray;
    m_uVectorCount = count;
}

void EffectVariable::SetEffectName(const char* effectName)
{
    m_strEffectName = effectName ? effectName : "";
}

namespace
{
// Four rows of a matrix, the first after the prefix, the later ones
// indented by the given blanks.
void DumpMatrixRows(const D3DXMATRIX& m, const char* prefix, const char* indent)
{
    LogPrintf("%s%f, %f, %f, %f\n", prefix, m._11, m._12, m._13, m._14);
    LogPrintf("%s%f, %f, %f, %f\n", indent, m._21, m._22, m._23, m._24);
    LogPrintf("%s%f, %f, %f, %f\n", indent, m._31, m._32, m._33, m._34);
    LogPrintf("%s%f, %f, %f, %f)", indent, m._41, m._42, m._43, m._44);
}
}

void EffectVariable::Dump() const
{
    switch (m_Type)
    {
    case TVUndefined:
        LogPrintf("TVUndefined:?;");
        break;
    case TVDWORD:
        LogPrintf("TVDWORD:%i", static_cast<int>(m_dwValue));
        break;
    case TVVector:
        LogPrintf("TVVector:(%f, %f, %f, %f)", m_Vector.x, m_Vector.y, m_Vector.z, m_Vector.w);
        break;
    case TVMatrix:
        DumpMatrixRows(m_Matrix, "TVMatrix:(", "          ");
        break;
    case TVTexture:
        LogPrintf("TVTexture:(-----)");
        break;
    case TVVectorArray:
        // A null array prints nothing, whatever its count.
        for (uint32_t i = 0; m_pVectorArray && i < m_uVectorCount; ++i)
        {
            const D3DXVECTOR4& v = m_pVectorArray[i];
            LogPrintf("TVVectorArray[%i]:(%f, %f, %f, %f)", static_cast<int>(i), v.x, v.y, v.z, v.w);
        }
        break;
    case TVMatrixArray:
        for (uint32_t i = 0; m_pMatrixArray && i < m_uMatrixCount; ++i)
        {
            std::string prefix = "TVMatrixArray[" + std::to_string(i) + "]:(";
            // Eighteen blanks align the rows for a one-digit index; from element 10 on, the first
            // row starts one column further right.
            DumpMatrixRows(m_pMatrixArray[i], prefix.c_str(), "                  ");
        }
        break;
    default:
        LogPrintf("Error in %s, line %u\n", "Engine/EffectVariable.h", 86u);
        break;
    }
}
