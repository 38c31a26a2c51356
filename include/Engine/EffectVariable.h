#pragma once
// One named, typed value that the passes of a technique read when they are
// applied: a 32-bit state value, a four-float vector, a 4x4 matrix, a
// texture, or an array of vectors or matrices for array constants.
//
// A variable is shared through std::shared_ptr: the technique's variable
// map, the pass bindings and whoever fetched it all see one value. The
// first scalar value set fixes the variable's type for good; a scalar set of
// another type is ignored without a message. Arrays and textures belong to
// the caller, who keeps them alive while the variable may be applied.
//
// Main thread only.

#include <d3d9.h>
#include <d3dx9math.h>

#include <cstdint>
#include <string>

enum TVType : int32_t
{
    TVUndefined = 0,  // no value yet: takes the type of the first scalar set
    TVDWORD = 1,
    TVVector = 2,
    TVMatrix = 3,
    TVTexture = 4,
    TVMatrixArray = 5,
    TVVectorArray = 6,
};

class EffectVariable
{
public:
    // Null names count as empty.
    EffectVariable(const char* name, const char* effectName);

    // Scalar setters: store the value when the type is TVUndefined (which
    // then becomes the setter's type) or already the setter's type.
    void SetDword(DWORD value);
    void SetVector(const D3DXVECTOR4& value);
    void SetVector(float x, float y, float z, float w) { SetVector(D3DXVECTOR4(x, y, z, w)); }
    void SetMatrix(const D3DXMATRIX& value);
    void SetTexture(IDirect3DBaseTexture9* texture);

    // Array setters whatever the present type: store the pointer, take the
    // array type and keep at most the capacity's number of elements (a
    // longer array is logged). A null pointer with count 0 is allowed.
    void SetMatrixArray(const D3DXMATRIX* matrices, uint32_t count);
    void SetVectorArray(const D3DXVECTOR4* vectors, uint32_t count);

    // The largest element count an array constant accepts; written by the
    // effect compiler from the constant's declared size.
    void SetCapacity(uint32_t capacity) { m_uCapacity = capacity; }
    uint32_t GetCapacity() const { return m_uCapacity; }

    // Each field as stored, whatever the type.
    DWORD GetDword() const { return m_dwValue; }
    const D3DXVECTOR4& GetVector() const { return m_Vector; }
    const D3DXMATRIX& GetMatrix() const { return m_Matrix; }
    IDirect3DBaseTexture9* GetTexture() const { return m_pTexture; }
    TVType GetType() const { return m_Type; }
    const D3DXMATRIX* GetMatrixArray() const { return m_pMatrixArray; }
    uint32_t GetMatrixCount() const { return m_uMatrixCount; }
    const D3DXVECTOR4* GetVectorArray() const { return m_pVectorArray; }
    uint32_t GetVectorCount() const { return m_uVectorCount; }
    std::string GetName() const { return m_strName; }
    const std::string& GetEffectName() const { return m_strEffectName; }

    // The technique stamps all its variables with its effect's name.
    void SetEffectName(const char* effectName);

    // Writes the value to the log without a line end (the technique's
    // variable dump frames it).
    void Dump() const;

    // Copy assignment copies every field, both names and the capacity
    // included (the array memory stays shared).
    EffectVariable(const EffectVariable&) = default;
    EffectVariable& operator=(const EffectVariable&) = default;

private:
    DWORD m_dwValue = 0;
    D3DXVECTOR4 m_Vector{0.0f, 0.0f, 0.0f, 0.0f};
    D3DXMATRIX m_Matrix;
    IDirect3DBaseTexture9* m_pTexture = nullptr;
    TVType m_Type = TVUndefined;
    std::string m_strName;
    std::string m_strEffectName;
    const D3DXMATRIX* m_pMatrixArray = nullptr;
    uint32_t m_uMatrixCount = 0;
    const D3DXVECTOR4* m_pVectorArray = nullptr;
    uint32_t m_uVectorCount = 0;
    uint32_t m_uCapacity = 0;
};
