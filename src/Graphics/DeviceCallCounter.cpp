// The benchmark's count of device calls: selected entries of the device's
// method table point at counting forwarders while the counter is installed.
#include "Engine/DeviceCallCounter.h"

#include <windows.h>

#include <cstddef>
#include <cstring>

namespace
{
// The five groups that the counts are kept in; Bump maps each to its counter.
enum Kind
{
    kDraw,
    kState,
    kTexture,
    kConstant,
    kBinding
};

// These values index g_Original, g_Slot and the entries table in Install. That table must list its
// methods in this same order, and kHookCount must stay last.
enum Hook
{
    kDrawPrimitive,
    kDrawIndexedPrimitive,
    kDrawPrimitiveUP,
    kDrawIndexedPrimitiveUP,
    kSetRenderState,
    kSetSamplerState,
    kSetTextureStageState,
    kSetTexture,
    kSetVertexShaderConstantF,
    kSetVertexShaderConstantI,
    kSetVertexShaderConstantB,
    kSetPixelShaderConstantF,
    kSetPixelShaderConstantI,
    kSetPixelShaderConstantB,
    kSetStreamSource,
    kSetIndices,
    kSetFVF,
    kSetVertexDeclaration,
    kSetVertexShader,
    kSetPixelShader,
    kSetTransform,
    kHookCount
};

DeviceCallCounts g_Counts;
// Non-null exactly while the hooks are installed; it also remembers which table Uninstall has to
// restore.
void** g_pTable = nullptr;
void* g_Original[kHookCount] = {};
size_t g_Slot[kHookCount] = {};

template <int K>
void Bump()
{
    if (K == kDraw)
        ++g_Counts.draws;
    else if (K == kState)
        ++g_Counts.states;
    else if (K == kTexture)
        ++g_Counts.textures;
    else if (K == kConstant)
        ++g_Counts.constants;
    else
        ++g_Counts.bindings;
}

// Takes the place of a device method. A COM method receives its object as the first argument, so a
// free function with the same calling convention fits the slot. H selects the saved original and K
// the counter.
template <int H, int K, class... A>
HRESULT STDMETHODCALLTYPE Forward(IDirect3DDevice9* self, A... args)
{
    Bump<K>();
    using Fn = HRESULT(STDMETHODCALLTYPE*)(IDirect3DDevice9*, A...);
    // The call must use the saved pointer: self's own method would go through the patched table
    // and land here again without end.
    return reinterpret_cast<Fn>(g_Original[H])(self, args...);
}

// The table slot of a virtual method: the compiler's member pointer holds
// the slot's byte offset plus one (the Itanium C++ ABI that GCC follows).
template <class M>
size_t SlotOf(M method)
{
    struct
    {
        uintptr_t ptr;
        ptrdiff_t adjust;
    } raw;
    static_assert(sizeof(raw) == sizeof(method), "unexpected member pointer layout");
    std::memcpy(&raw, &method, sizeof(raw));
    // With 8-byte pointers, slot 3 is stored as 3 * 8 + 1 = 25, and (25 - 1) / 8 gives 3 again.
    return (raw.ptr - 1) / sizeof(void*);
}

struct Entry
{
    size_t slot;
    void* hook;
};

// The argument types are deduced from the member pointer, so each forwarder gets the parameter
// list of the method it replaces.
template <int H, int K, class... A>
Entry Make(HRESULT (IDirect3DDevice9::*method)(A...))
{
    return {SlotOf(method), reinterpret_cast<void*>(&Forward<H, K, A...>)};
}

// Lifts the page protection only for the one write and then puts the old one back. On false the
// slot is unchanged.
bool WriteSlot(void** table, size_t slot, void* value)
{
    DWORD old = 0;
    if (!VirtualProtect(&table[slot], sizeof(void*), PAGE_EXECUTE_READWRITE, &old))
        return false;
    table[slot] = value;
    VirtualProtect(&table[slot], sizeof(void*), old, &old);
    return true;
}
}  // namespace

namespace DeviceCallCounter
{
bool Install(IDirect3DDevice9* device)
{
    // A second Install reports success without touching anything, even for another device. A null
    // device fails unless the hooks are already in.
    if (g_pTable || !device)
        return g_pTable != nullptr;
    using D = IDirect3DDevice9;
    const Entry entries[kHookCount] = {
        Make<kDrawPrimitive, kDraw>(&D::DrawPrimitive),
        Make<kDrawIndexedPrimitive, kDraw>(&D::DrawIndexedPrimitive),
        Make<kDrawPrimitiveUP, kDraw>(&D::DrawPrimitiveUP),
        Make<kDrawIndexedPrimitiveUP, kDraw>(&D::DrawIndexedPrimitiveUP),
        Make<kSetRenderState, kState>(&D::SetRenderState),
        Make<kSetSamplerState, kState>(&D::SetSamplerState),
        Make<kSetTextureStageState, kState>(&D::SetTextureStageState),
        Make<kSetTexture, kTexture>(&D::SetTexture),
        Make<kSetVertexShaderConstantF, kConstant>(&D::SetVertexShaderConstantF),
        Make<kSetVertexShaderConstantI, kConstant>(&D::SetVertexShaderConstantI),
        Make<kSetVertexShaderConstantB, kConstant>(&D::SetVertexShaderConstantB),
        Make<kSetPixelShaderConstantF, kConstant>(&D::SetPixelShaderConstantF),
        Make<kSetPixelShaderConstantI, kConstant>(&D::SetPixelShaderConstantI),
        Make<kSetPixelShaderConstantB, kConstant>(&D::SetPixelShaderConstantB),
        Make<kSetStreamSource, kBinding>(&D::SetStreamSource),
        Make<kSetIndices, kBinding>(&D::SetIndices),
        Make<kSetFVF, kBinding>(&D::SetFVF),
        Make<kSetVertexDeclaration, kBinding>(&D::SetVertexDeclaration),
        Make<kSetVertexShader, kBinding>(&D::SetVertexShader),
        Make<kSetPixelShader, kBinding>(&D::SetPixelShader),
        Make<kSetTransform, kBinding>(&D::SetTransform),
    };
    // A COM object begins with the pointer to its method table, so the patch affects every object
    // that shares this table.
    void** table = *reinterpret_cast<void***>(device);
    // All originals are saved before the first slot changes, since a forwarder can be called as
    // soon as its slot is written.
    for (int i = 0; i < kHookCount; ++i)
    {
        g_Slot[i] = entries[i].slot;
        g_Original[i] = table[entries[i].slot];
    }
    for (int i = 0; i < kHookCount; ++i)
        if (!WriteSlot(table, g_Slot[i], entries[i].hook))
        {
            // Entry i was not written, so only the ones before it are put back. g_pTable stays
            // null and a later Install can start afresh.
            for (int j = 0; j < i; ++j)
                WriteSlot(table, g_Slot[j], g_Original[j]);
            return false;
        }
    g_pTable = table;
    return true;
}

// The counts survive and can still be read afterwards; only Reset clears them.
void Uninstall()
{
    if (!g_pTable)
        return;
    for (int i = 0; i < kHookCount; ++i)
        WriteSlot(g_pTable, g_Slot[i], g_Original[i]);
    g_pTable = nullptr;
}

bool IsInstalled()
{
    return g_pTable != nullptr;
}

// The reference is to the live counters, so copy the result to compare two moments.
const DeviceCallCounts& Counts()
{
    return g_Counts;
}

void Reset()
{
    g_Counts = DeviceCallCounts();
}
}  // namespace DeviceCallCounter
