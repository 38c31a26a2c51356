// Effect variables: the type fixed by the first scalar value, arrays cut to
// their capacity, copies and the dump text.
#include "EffectTestSupport.h"

namespace
{
// These tests set values on a variable, read them back through its getters and watch the log; no
// device is involved. Scalar setters obey the type that the first of them fixed, while array
// setters change the type whenever they are called. An array is held as a pointer and a count, and
// the count is limited by the capacity, so the capacity has to be set first and the memory must
// outlive the variable. The dump tests run one table of cases through the same steps.
TEST(EffectVariable, FreshVariableIsIdentityMatrixZeroVectorAndUntyped)
{
    EffectVariable v("Diffuse", "Bloom");
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    EXPECT_EQ(TVUndefined, v.GetType());
    EXPECT_TRUE(v.GetMatrix() == identity);
    EXPECT_TRUE(v.GetVector() == D3DXVECTOR4(0, 0, 0, 0));
    EXPECT_EQ(0u, v.GetDword());
    EXPECT_EQ(nullptr, v.GetTexture());
    EXPECT_EQ(0u, v.GetCapacity());
    EXPECT_EQ("Diffuse", v.GetName());
    EXPECT_EQ("Bloom", v.GetEffectName());

    EffectVariable unnamed(nullptr, nullptr);
    EXPECT_EQ("", unnamed.GetName());
    EXPECT_EQ("", unnamed.GetEffectName());
}

TEST(EffectVariable, FirstScalarFixesTheTypeForGood)
{
    EffectVariable v("v", "e");
    v.SetDword(7);
    EXPECT_EQ(TVDWORD, v.GetType());
    v.SetVector(1, 2, 3, 4);
    EXPECT_EQ(TVDWORD, v.GetType());
    EXPECT_TRUE(v.GetVector() == D3DXVECTOR4(0, 0, 0, 0));
    // The made-up address is never used as a texture: the variable is already a DWORD, so the
    // setter drops it and the getter still gives null.
    v.SetTexture(reinterpret_cast<IDirect3DBaseTexture9*>(0x10));
    EXPECT_EQ(nullptr, v.GetTexture());
    // A setter of the matching type keeps working after the type is fixed.
    v.SetDword(9);
    EXPECT_EQ(9u, v.GetDword());

    EffectVariable m("m", "e");
    D3DXMATRIX scale;
    D3DXMatrixScaling(&scale, 2, 3, 4);
    m.SetMatrix(scale);
    m.SetDword(5);
    EXPECT_EQ(TVMatrix, m.GetType());
    EXPECT_EQ(0u, m.GetDword());
    EXPECT_TRUE(m.GetMatrix() == scale);
}

// Unlike the scalar setters, these switch the type from matrix to vector array and then to matrix
// array.
TEST(EffectVariable, ArraySettersIgnoreThePresentType)
{
    EffectVariable v("Bones", "Skin");
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    v.SetMatrix(m);
    v.SetCapacity(4);
    D3DXVECTOR4 vectors[2];
    v.SetVectorArray(vectors, 2);
    EXPECT_EQ(TVVectorArray, v.GetType());
    EXPECT_EQ(vectors, v.GetVectorArray());
    EXPECT_EQ(2u, v.GetVectorCount());
    v.SetMatrixArray(&m, 1);
    EXPECT_EQ(TVMatrixArray, v.GetType());
    EXPECT_EQ(1u, v.GetMatrixCount());
    // The vector array stays stored; only the type changed.
    EXPECT_EQ(vectors, v.GetVectorArray());
}

TEST(EffectVariable, ArrayLongerThanCapacityIsLoggedAndCut)
{
    EffectVariable v("Lights", "Water");
    v.SetCapacity(20);
    // 25 entries against a capacity of 20: one error is logged, the count becomes 20 and the
    // pointer stays the same.
    std::vector<D3DXVECTOR4> vectors(25);
    LogWatch watch;
    v.SetVectorArray(vectors.data(), 25);
    EXPECT_EQ(1, watch.Count("Error: constant float4 vector array too big (25 > 20) [Water: Lights]\n"));
    EXPECT_EQ(20u, v.GetVectorCount());
    EXPECT_EQ(vectors.data(), v.GetVectorArray());

    // A second watch counts only lines logged from here on. Exactly 20 entries still fit, so the
    // limit itself is allowed.
    LogWatch quiet;
    v.SetVectorArray(vectors.data(), 20);
    v.SetVectorArray(vectors.data(), 3);
    EXPECT_EQ(0, quiet.Lines());
    EXPECT_EQ(3u, v.GetVectorCount());
}

// The capacity starts at 0, so 3 and 1 matrices are each reported and cut to none, while an empty
// array passes silently. The type changes all the same.
TEST(EffectVariable, CapacityZeroCutsEveryNonEmptyArray)
{
    EffectVariable v("Undeclared", "Fx");
    std::vector<D3DXMATRIX> matrices(3);
    LogWatch watch;
    v.SetMatrixArray(matrices.data(), 3);
    v.SetMatrixArray(matrices.data(), 1);
    v.SetMatrixArray(nullptr, 0);
    EXPECT_EQ(1, watch.Count("Error: constant float4x4 matrix array too big (3 > 0) [Fx: Undeclared]\n"));
    EXPECT_EQ(1, watch.Count("Error: constant float4x4 matrix array too big (1 > 0) [Fx: Undeclared]\n"));
    EXPECT_EQ(2, watch.Lines());
    EXPECT_EQ(0u, v.GetMatrixCount());
    EXPECT_EQ(TVMatrixArray, v.GetType());
}

TEST(EffectVariable, CopyHasItsOwnValuesButSharesArrayMemory)
{
    EffectVariable source("Palette", "Fx");
    source.SetCapacity(8);
    D3DXVECTOR4 palette[4];
    source.SetVectorArray(palette, 4);
    EffectVariable copy("other", "other");
    // Assignment replaces the names as well, so nothing of "other" is left.
    copy = source;
    EXPECT_EQ("Palette", copy.GetName());
    EXPECT_EQ("Fx", copy.GetEffectName());
    EXPECT_EQ(8u, copy.GetCapacity());
    EXPECT_EQ(palette, copy.GetVectorArray());

    copy.SetCapacity(2);
    // One entry fits the new capacity of 2. The source must keep its own pointer and its count of
    // 4.
    copy.SetVectorArray(palette + 1, 1);
    copy.SetEffectName("Renamed");
    EXPECT_EQ(4u, source.GetVectorCount());
    EXPECT_EQ(palette, source.GetVectorArray());
    EXPECT_EQ("Fx", source.GetEffectName());
}

struct DumpCase
{
    const char* szName;
    // A plain function pointer, so the lambdas in the table can't capture anything and have to use
    // data at namespace scope.
    void (*Set)(EffectVariable&);
    const char* szText;
};

// Kept at namespace scope because the variable stores only the pointer, and Dump reads it after
// the setting lambda has returned.
const D3DXVECTOR4 kDumpVectors[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
D3DXMATRIX DumpMatrix()
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    // Row 4, column 1: the 2.5 must open the last printed line, which shows that the dump goes row
    // by row.
    m._41 = 2.5f;
    return m;
}
const D3DXMATRIX kDumpMatrix = DumpMatrix();

// The DWORD case shows that the value is printed as signed, and the texture case that even a null
// texture fixes the type.
const DumpCase kDumpCases[] = {
    {"Undefined", [](EffectVariable&) {}, "TVUndefined:?;"},
    {"Dword", [](EffectVariable& v) { v.SetDword(0xFFFFFFFF); }, "TVDWORD:-1"},
    {"Vector", [](EffectVariable& v) { v.SetVector(1, -2, 0.5f, 0); },
     "TVVector:(1.000000, -2.000000, 0.500000, 0.000000)"},
    {"Texture", [](EffectVariable& v) { v.SetTexture(nullptr); }, "TVTexture:(-----)"},
    {"Matrix", [](EffectVariable& v) { v.SetMatrix(kDumpMatrix); },
     "TVMatrix:(1.000000, 0.000000, 0.000000, 0.000000\n"
     "          0.000000, 1.000000, 0.000000, 0.000000\n"
     "          0.000000, 0.000000, 1.000000, 0.000000\n"
     "          2.500000, 0.000000, 0.000000, 1.000000)"},
    {"VectorArray",
     [](EffectVariable& v) {
         v.SetCapacity(2);
         v.SetVectorArray(kDumpVectors, 2);
     },
     "TVVectorArray[0]:(1.000000, 2.000000, 3.000000, 4.000000)"
     "TVVectorArray[1]:(5.000000, 6.000000, 7.000000, 8.000000)"},
    {"MatrixArray",
     [](EffectVariable& v) {
         v.SetCapacity(1);
         v.SetMatrixArray(&kDumpMatrix, 1);
     },
     "TVMatrixArray[0]:(1.000000, 0.000000, 0.000000, 0.000000\n"
     "                  0.000000, 1.000000, 0.000000, 0.000000\n"
     "                  0.000000, 0.000000, 1.000000, 0.000000\n"
     "                  2.500000, 0.000000, 0.000000, 1.000000)"},
};

class EffectVariableDump : public ::testing::TestWithParam<DumpCase>
{
};

TEST_P(EffectVariableDump, WritesTheValueByType)
{
    EffectVariable v("v", "e");
    GetParam().Set(v);
    // The watch starts after the value is set, so it sees only what Dump writes.
    LogWatch watch;
    v.Dump();
    EXPECT_EQ(GetParam().szText, LogTextWithoutStamps(watch));
}

// The case name becomes part of the test name, so it must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Types, EffectVariableDump, ::testing::ValuesIn(kDumpCases),
                         [](const auto& info) { return std::string(info.param.szName); });
}
