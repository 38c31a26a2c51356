// Shader building: constant registers and the generated HLSL prologue,
// vertex declarations, "Match" and "Link", compiler reports and shaders
// the device refuses.
#include "EffectTestSupport.h"
#include "ShaderRecordingDevice.h"

namespace
{
// Compiles with a loader the test keeps, to read its per-pass state.
struct LoaderRun
{
    // Effect descriptions are compiled from text, and the tests check what comes out: constant
    // registers, prologue text, vertex elements, shader variants and messages. LoaderRun keeps its
    // loader alive for tests that need state the loader holds after the load, while CompileEffect
    // returns only the effect and the messages. The tests on ShaderElements create real shaders
    // and can make the proxy refuse them. A text that does not compile costs one variant, but a
    // shader or declaration the device refuses costs the whole technique. The last tests call
    // FormatCompilerErrors directly with invented compiler output.
    EffectLoader loader;
    Effect effect;
    bool bResult;
    explicit LoaderRun(const std::string& text)
    {
        bResult = loader.LoadFromMemory(text.data(), text.size(), &effect);
    }
    // Needs a load that left at least one technique with a pass, so tests check the messages first
    // where a failure could matter.
    const Pass& FirstPass() { return effect.GetTechnique(0).GetPass(0); }
};

// The attributes are pasted in as they are, so they must already be written as name="value" pairs.
std::string VertexConstant(const std::string& attributes)
{
    return "<VertexShaderConstant " + attributes + "/>";
}

std::string PixelConstant(const std::string& attributes)
{
    return "<PixelShaderConstant " + attributes + "/>";
}

// Without a Register attribute a constant takes the next free register of its pass, and an
// explicit one moves that counter.
TEST(ShaderConstants, RegistersAreAllocatedInOrderAndDeclaredInThePrologue)
{
    LoaderRun run(OnePass(VertexConstant("Type=\"Matrix\" Value=\"Variable:World\"") +
                          VertexConstant("Type=\"Float4\" Value=\"Variable:Light\"") +
                          VertexConstant("Type=\"MatrixArray\" ArraySize=\"10\" Value=\"Variable:Bones\"") +
                          VertexConstant("Type=\"Float4\" Register=\"60\" Value=\"Variable:Eye\"") +
                          VertexConstant("Type=\"matrixarray4x3\" ArraySize=\"2\" Value=\"Variable:Skin\"") +
                          VertexConstant("Type=\"Float4\" Value=\"Variable:Next\"")));
    ASSERT_TRUE(run.loader.GetMessages().empty());
    const auto& constants = run.FirstPass().GetVertexShaderConstants();
    ASSERT_EQ(6u, constants.size());
    // World takes c0 to c3, Light c4, and Bones 40 registers from c5. Eye then jumps to c60, so
    // Skin starts at c61, and its 2 matrices of 3 rows bring Next to c67.
    const uint32_t registers[] = {0, 4, 5, 60, 61, 67};
    const int32_t kinds[] = {Matrix, Float4, MatrixArray, Float4, MatrixArray4x3, Float4};
    // The stored size counts matrices for MatrixArray but rows for the 4x3 kind, hence 6 for an
    // ArraySize of 2.
    const int32_t sizes[] = {1, 1, 10, 1, 6, 1};
    for (size_t i = 0; i < constants.size(); ++i)
    {
        EXPECT_EQ(registers[i], constants[i].uRegister) << i;
        EXPECT_EQ(kinds[i], constants[i].Kind) << i;
        EXPECT_EQ(sizes[i], constants[i].iArraySize) << i;
    }
    Technique& t = run.effect.GetTechnique(0);
    // Array variables get their type and capacity while loading. A single value such as World
    // stays untyped until somebody sets it.
    EXPECT_EQ(TVMatrixArray, t.FindVariable("Bones")->GetType());
    EXPECT_EQ(10u, t.FindVariable("Bones")->GetCapacity());
    EXPECT_EQ(TVVectorArray, t.FindVariable("Skin")->GetType());
    EXPECT_EQ(6u, t.FindVariable("Skin")->GetCapacity());
    EXPECT_EQ(TVUndefined, t.FindVariable("World")->GetType());
    EXPECT_EQ(t.FindVariable("Bones"), constants[2].pVariable);

    // The declarations come before the code, in binding order, and count 4x3 arrays in matrices
    // again, not rows.
    EXPECT_EQ("float4x4 World : register(c0);\n"
              "float4 Light : register(c4);\n"
              "float4x4 Bones[10] : register(c5);\n"
              "float4 Eye : register(c60);\n"
              "float4x3 Skin[2] : register(c61);\n"
              "float4 Next : register(c67);\n"
              "void main() {}",
              run.loader.BuildVertexShaderPrologue("void main() {}"));
}

TEST(ShaderConstants, PixelPrologueDeclaresSamplersThenConstants)
{
    // The empty second stage still uses up a number, so Bump gets sampler s2, not s1.
    LoaderRun run(OnePass("<Stage><Texture Value=\"Variable:Diffuse\"/></Stage><Stage/>"
                          "<Stage><Texture Value=\"Variable:Bump\"/></Stage>" +
                          PixelConstant("Type=\"Float4\" Value=\"Variable:Tint\"") +
                          PixelConstant("Type=\"Float4Array\" ArraySize=\"1\" Value=\"Variable:One\"") +
                          PixelConstant("Type=\"Float4\" ArraySize=\"3\" Value=\"Variable:Wide\"") +
                          PixelConstant("Type=\"Float4Array\" ArraySize=\"4\" Value=\"Variable:Four\"") +
                          PixelConstant("Type=\"Float4\" Register=\"15\" Value=\"(0.5, 0.5, 0.5, 0.25)\"")));
    ASSERT_TRUE(run.loader.GetMessages().empty());
    // Wide is declared as a plain float4 yet reserves three registers, c2 to c4, so Four starts at
    // c5. An array of one is declared without brackets. The literal at c15 has no name and so no
    // line here.
    EXPECT_EQ("sampler Diffuse : register(s0);\n"
              "sampler Bump : register(s2);\n"
              "\n"
              "float4 Tint : register(c0);\n"
              "float4 One : register(c1);\n"
              "float4 Wide : register(c2);\n"
              "float4 Four[4] : register(c5);\n"
              "\n"
              "CODE",
              run.loader.BuildPixelShaderPrologue("CODE"));
    const auto& constants = run.FirstPass().GetPixelShaderConstants();
    ASSERT_EQ(5u, constants.size());
    // A literal value gets a variable of its own with an empty name, already holding the value,
    // and an array size of 0.
    const Pass::ConstantBinding& literal = constants[4];
    EXPECT_EQ(15u, literal.uRegister);
    EXPECT_EQ(0, literal.iArraySize);
    EXPECT_TRUE(literal.pVariable->GetVector() == D3DXVECTOR4(0.5f, 0.5f, 0.5f, 0.25f));
    EXPECT_EQ("", literal.pVariable->GetName());
}

// 0x10 is read as 16, so the matrix takes c17 to c20 and C gets c21. Pixel constants count
// separately, and both counters start again at 0 in the next pass.
TEST(ShaderConstants, HexRegisterAndCountersPerPassAndKind)
{
    LoaderRun run("<Effect><Technique><Pass>" +
                  VertexConstant("Type=\"Float4\" Register=\"0x10\" Value=\"Variable:A\"") +
                  VertexConstant("Type=\"Matrix\" Value=\"Variable:B\"") +
                  VertexConstant("Type=\"Float4\" Value=\"Variable:C\"") +
                  PixelConstant("Type=\"Float4\" Value=\"Variable:P\"") +
                  "</Pass><Pass>" + VertexConstant("Type=\"Float4\" Value=\"Variable:D\"") +
                  VertexConstant("Type=\"Float4\" Value=\"Variable:E\"") +
                  "</Pass></Technique></Effect>");
    Technique& t = run.effect.GetTechnique(0);
    const auto& first = t.GetPass(0).GetVertexShaderConstants();
    EXPECT_EQ(16u, first[0].uRegister);
    EXPECT_EQ(17u, first[1].uRegister);
    EXPECT_EQ(21u, first[2].uRegister);
    EXPECT_EQ(0u, t.GetPass(0).GetPixelShaderConstants()[0].uRegister);
    const auto& second = t.GetPass(1).GetVertexShaderConstants();
    EXPECT_EQ(0u, second[0].uRegister);
    EXPECT_EQ(1u, second[1].uRegister);
    EXPECT_TRUE(t.IsVariableUsedInPass(1, "E"));
    EXPECT_FALSE(t.IsVariableUsedInPass(0, "E"));
}

// "c5" is not a number, so the register is read as -1. That constant is reported and left out, but
// its four registers are still added to the counter, which sets B to c3.
TEST(ShaderConstants, UnreadableRegisterLeavesTheCounterAfterMinusOne)
{
    LoaderRun run(OnePass(VertexConstant("Type=\"Matrix\" Register=\"c5\" Value=\"Variable:A\"") +
                          VertexConstant("Type=\"Float4\" Value=\"Variable:B\"")));
    ASSERT_EQ(1u, run.loader.GetMessages().size());
    const auto& constants = run.FirstPass().GetVertexShaderConstants();
    ASSERT_EQ(1u, constants.size());
    EXPECT_EQ(3u, constants[0].uRegister);  // -1 + 4
}

// Params fills all four component names and ParamZ then replaces the third. The second element for
// Glow changes nothing, because the variable already has its names.
TEST(ShaderConstants, TuningNamesComeFromParamsAndTheFirstElement)
{
    LoaderRun run(OnePass(PixelConstant("Type=\"Float4\" Value=\"Variable:Glow\" Params=\"All\" ParamZ=\"Blue\"") +
                          PixelConstant("Type=\"Float4\" Value=\"Variable:Glow\" ParamX=\"Ignored\"") +
                          PixelConstant("Type=\"Float4\" Value=\"Variable:Plain\"")));
    const Technique::VariableMap& variables = run.effect.GetTechnique(0).GetVariables();
    const Technique::VariableEntry& glow = variables.at("Glow");
    EXPECT_EQ("All", glow.ComponentNames[0]);
    EXPECT_EQ("All", glow.ComponentNames[1]);
    EXPECT_EQ("Blue", glow.ComponentNames[2]);
    EXPECT_EQ("All", glow.ComponentNames[3]);
    for (const std::string& name : variables.at("Plain").ComponentNames)
        EXPECT_EQ("", name);
}

// Builds one vertex element description. The number defaults to "0" because most tests using it
// don't depend on it.
std::string Register(const char* type, const char* semantics, const char* number = "0")
{
    return std::string("<Register Type=\"") + type + "\" Number=\"" + number + "\" Semantics=\"" + semantics +
           "\"/>";
}

TEST(ShaderDeclarations, ElementsOffsetsAndUsageIndices)
{
    // Offsets add up within a stream: 12 bytes for Float3 and 8 for Float2 put the colour at 20.
    // The empty stream still takes number 1, so the last one is stream 2 and starts again at
    // offset 0.
    LoaderRun run(OnePass("<VertexShader><Declaration>"
                          "<Stream>" + Register("Float3", "Position") + Register("Float2", "TexCoord") +
                          Register("Color", "Color") + "</Stream><Stream/>"
                          "<Stream>" + Register("Float2", "texcoord") + Register("Short4", "Normal") +
                          "</Stream></Declaration></VertexShader>"));
    ASSERT_TRUE(run.loader.GetMessages().empty());
    const auto& e = run.loader.GetVertexElements();
    // Five registers plus the end marker.
    ASSERT_EQ(6u, e.size());
    struct Expected { WORD stream, offset; BYTE type, usage, index; };
    // Usage indices count across streams, so the second texture coordinate gets index 1 although
    // it opens a new stream. Its lower-case spelling makes no difference.
    const Expected expected[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0},
        {0, 20, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0},
        {2, 0, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 1},
        {2, 8, D3DDECLTYPE_SHORT4, D3DDECLUSAGE_NORMAL, 0},
    };
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(expected[i].stream, e[i].Stream) << i;
        EXPECT_EQ(expected[i].offset, e[i].Offset) << i;
        EXPECT_EQ(expected[i].type, e[i].Type) << i;
        EXPECT_EQ(D3DDECLMETHOD_DEFAULT, e[i].Method) << i;
        EXPECT_EQ(expected[i].usage, e[i].Usage) << i;
        EXPECT_EQ(expected[i].index, e[i].UsageIndex) << i;
    }
    // The end marker has stream 0xFF and type UNUSED, as D3DDECL_END defines it.
    EXPECT_EQ(0xFF, e[5].Stream);
    EXPECT_EQ(D3DDECLTYPE_UNUSED, e[5].Type);
    // The semantic texts are kept as written, including their case, and have no entry for the end
    // marker.
    EXPECT_EQ((std::vector<std::string>{"Position", "TexCoord", "Color", "texcoord", "Normal"}),
              run.loader.GetSemanticTexts());
}

// Three of the five registers are refused: one for its type, one for its semantic and one for its
// negative number.
TEST(ShaderDeclarations, RefusedRegistersKeepTheirSemanticTextAndCount)
{
    LoaderRun run(OnePass("<VertexShader><Declaration><Stream>" + Register("Float9", "Normal") +
                          Register("Float3", "Uv") + Register("Float3", "Position") + Register("Float3", "Normal") +
                          Register("Float3", "Binormal", "-1") + "</Stream></Declaration></VertexShader>"));
    EXPECT_EQ(3u, run.loader.GetMessages().size());
    const auto& e = run.loader.GetVertexElements();
    // Two accepted elements and the end marker.
    ASSERT_EQ(3u, e.size());
    // The refused semantic counted as POSITION, the refused type as NORMAL.
    EXPECT_EQ(1, e[0].UsageIndex);
    EXPECT_EQ(D3DDECLUSAGE_POSITION, e[0].Usage);
    // Refused registers take no room, so the first accepted element starts at offset 0 and the
    // next at 12.
    EXPECT_EQ(0u, e[0].Offset);
    EXPECT_EQ(1, e[1].UsageIndex);
    EXPECT_EQ(12u, e[1].Offset);
    // Four texts for two elements: the ones refused for type or semantic stay in the list, the one
    // with number -1 does not. Positions in this list therefore need not match the elements.
    EXPECT_EQ((std::vector<std::string>{"Normal", "Uv", "Position", "Normal"}), run.loader.GetSemanticTexts());
}

// ---- with a device --------------------------------------------------------

const char kDeclaration[] =
    "<Declaration><Stream><Register Type=\"Float3\" Number=\"0\" Semantics=\"Position\"/>"
    "<Register Type=\"Float3\" Number=\"1\" Semantics=\"Tangent\"/></Stream></Declaration>";
// Without a Type attribute the text here is taken as shader assembly; the HLSL cases below say so
// explicitly.
const char kVertexCode[] = "<Code>vs_2_0\ndcl_position v0\nmov oPos, v0\n</Code>";
const char kPixelCode[] = "<Code>ps_2_0\nmov oC0, c0\n</Code>";

class ShaderElements : public EffectRecordingTest
{
};

TEST_F(ShaderElements, CompiledCodeAddsAVariantWithVertexComponents)
{
    CompileResult r = CompileEffect(
        OnePass(std::string("<VertexShader>") + kDeclaration + kVertexCode + "</VertexShader>"));
    // The text after the assertion is evaluated only when it fails, so messages[0] is never read
    // from an empty list.
    ASSERT_TRUE(r.messages.empty()) << r.messages[0];
    const Pass& pass = r.effect.GetTechnique(0).GetPass(0);
    ASSERT_EQ(1u, pass.GetVertexShaders().size());
    EXPECT_NE(nullptr, pass.GetVertexShaders()[0].Shader.Get());
    EXPECT_NE(nullptr, pass.GetVertexShaders()[0].Declaration.Get());
    EXPECT_EQ(nullptr, pass.GetVertexShaders()[0].pSelector);
    EXPECT_TRUE(pass.UsesComponent(Pass::Position));
    // The shader code reads only the position. The tangents are known from the declaration alone,
    // and the technique passes on what its pass uses.
    EXPECT_TRUE(pass.UsesTangents());
    EXPECT_TRUE(r.effect.GetTechnique(0).UsesTangents());
}

// The first two variants share one selector variable. A Default on either of them gives it a start
// value, here 3, which fixes its type as DWORD.
TEST_F(ShaderElements, MatchSelectsAndDefaultGivesTheInitialValue)
{
    CompileResult r = CompileEffect(OnePass(
        std::string("<PixelShader><Match Value=\"Variable:SpecularPow\" Equal=\"4\"/>") + kPixelCode +
        "</PixelShader><PixelShader><Match Value=\"Variable:SpecularPow\" Equal=\"3\" Default=\"3\"/>" +
        kPixelCode + "</PixelShader><PixelShader>" + kPixelCode +
        "<Match Value=\"Variable:Late\" Equal=\"9\" Default=\"2\"/></PixelShader>"));
    ASSERT_TRUE(r.messages.empty()) << r.messages[0];
    Technique& t = r.effect.GetTechnique(0);
    const auto& variants = t.GetPass(0).GetPixelShaders();
    // Three elements, three variants, in text order. The last has no selector, because its Match
    // came too late.
    ASSERT_EQ(3u, variants.size());
    EXPECT_EQ(4u, variants[0].uMatch);
    EXPECT_EQ(t.FindVariable("SpecularPow"), variants[0].pSelector);
    EXPECT_EQ(3u, variants[1].uMatch);
    EXPECT_EQ(TVDWORD, t.FindVariable("SpecularPow")->GetType());
    EXPECT_EQ(3u, t.FindVariable("SpecularPow")->GetDword());
    // A "Match" after the "Code" does not apply to it.
    EXPECT_EQ(nullptr, variants[2].pSelector);
    EXPECT_EQ(0u, variants[2].uMatch);
    // The late Match does not even create its variable.
    EXPECT_EQ(nullptr, t.FindVariable("Late"));
}

// A negative or unreadable Default is ignored without a message. The selector exists but has no
// type yet, so the first value set later decides it.
TEST_F(ShaderElements, NegativeOrUnreadableDefaultLeavesTheSelectorUntyped)
{
    for (const char* value : {"-1", "-7", "none"})
    {
        CompileResult r = CompileEffect(OnePass(std::string("<PixelShader><Match Value=\"Variable:Mode\" Equal=\"1\" "
                                                            "Default=\"") +
                                                value + "\"/>" + kPixelCode + "</PixelShader>"));
        ASSERT_TRUE(r.messages.empty());
        EXPECT_EQ(TVUndefined, r.effect.GetTechnique(0).FindVariable("Mode")->GetType()) << value;
    }
}

// The second Match has already replaced the name A with B when its Equal value fails to parse. The
// variant therefore waits for B to be 5, the number left by the first Match, and the Default is
// not applied.
TEST_F(ShaderElements, FailedEqualKeepsTheNameAndTheEarlierValue)
{
    CompileResult r = CompileEffect(OnePass(std::string("<PixelShader><Match Value=\"Variable:A\" Equal=\"5\"/>"
                                                        "<Match Value=\"Variable:B\" Equal=\"x\" Default=\"2\"/>") +
                                            kPixelCode + "</PixelShader>"));
    ASSERT_EQ(1u, r.messages.size());
    const auto& variant = r.effect.GetTechnique(0).GetPass(0).GetPixelShaders()[0];
    EXPECT_EQ(r.effect.GetTechnique(0).FindVariable("B"), variant.pSelector);
    EXPECT_EQ(5u, variant.uMatch);
    EXPECT_EQ(TVUndefined, variant.pSelector->GetType());
}

// A Link adds the shader of an earlier named element as a further variant, sharing the same shader
// and declaration objects instead of compiling again.
TEST_F(ShaderElements, LinksReuseNamedShadersAcrossTechniques)
{
    CompileResult r = CompileEffect(
        std::string("<Effect><Name>Links</Name><Technique><Pass><VertexShader Name=\"Shared\">") + kDeclaration +
        kVertexCode + "</VertexShader><PixelShader Name=\"Flat\">" + kPixelCode +
        "</PixelShader></Pass></Technique>"
        "<Technique><Pass><VertexShader Link=\"Shared\"/><PixelShader Link=\"Flat\">"
        "<Match Value=\"Variable:Mode\" Equal=\"2\"/></PixelShader>"
        "<VertexShader Link=\"Shared\">" + kVertexCode + "</VertexShader></Pass></Technique></Effect>");
    ASSERT_TRUE(r.messages.empty()) << r.messages[0];
    ASSERT_EQ(2, r.effect.GetTechniqueCount());
    const Pass& first = r.effect.GetTechnique(0).GetPass(0);
    const Pass& second = r.effect.GetTechnique(1).GetPass(0);
    ASSERT_EQ(3u, second.GetVertexShaders().size());  // the link, then code and link of one element
    EXPECT_EQ(first.GetVertexShaders()[0].Shader.Get(), second.GetVertexShaders()[0].Shader.Get());
    EXPECT_EQ(first.GetVertexShaders()[0].Declaration.Get(), second.GetVertexShaders()[0].Declaration.Get());
    // The third element has both code and a link. Its code is compiled into a new shader at index
    // 1, using the declaration from the first technique, and the link follows at index 2.
    EXPECT_NE(first.GetVertexShaders()[0].Shader.Get(), second.GetVertexShaders()[1].Shader.Get());
    EXPECT_EQ(first.GetVertexShaders()[0].Shader.Get(), second.GetVertexShaders()[2].Shader.Get());
    // The second pass writes no declaration itself, so its use of tangents must come from the
    // shared one.
    EXPECT_TRUE(second.UsesTangents());
    ASSERT_EQ(1u, second.GetPixelShaders().size());
    EXPECT_EQ(first.GetPixelShaders()[0].Shader.Get(), second.GetPixelShaders()[0].Shader.Get());
    // The link shares only the shader. Selector and match number come from the linking element.
    EXPECT_EQ(2u, second.GetPixelShaders()[0].uMatch);
    EXPECT_EQ(r.effect.GetTechnique(1).FindVariable("Mode"), second.GetPixelShaders()[0].pSelector);

    // Names belong to one text.
    CompileResult other = CompileEffect(OnePass("<VertexShader Link=\"Shared\"/>"));
    // CompileEffect makes a new loader for each text, so "Shared" is unknown here and the link is
    // reported.
    EXPECT_EQ(std::vector<std::string>{"Can't find link to vertex shader Shared\n"}, other.messages);
}

// Vertex code needs a declaration from its own element or from an earlier one. With neither,
// creating the declaration fails and the technique is dropped, while the one before it stays.
TEST_F(ShaderElements, VertexCodeBeforeAnyDeclarationDropsTheTechnique)
{
    CompileResult r = CompileEffect(std::string("<Effect><Name>NoDecl</Name><Technique><Name>Kept</Name>") +
                                    "<Pass/></Technique><Technique><Pass><VertexShader>" + kVertexCode +
                                    "</VertexShader></Pass></Technique></Effect>");
    EXPECT_EQ(std::vector<std::string>{"Effect NoDecl: Failed to create vertex declaration: D3DERR_INVALIDCALL\n"},
              r.messages);
    ASSERT_EQ(1, r.effect.GetTechniqueCount());
    EXPECT_EQ("Kept", r.effect.GetTechnique(0).GetName());
}

TEST_F(ShaderElements, RefusedShadersDropTheTechnique)
{
    struct Case
    {
        // Points at the result the proxy gives for one kind of creation, so the loop can make just
        // that step fail and then reset it.
        HRESULT* pResult;
        const char* szMessage;
    } cases[] = {
        {&m_pProxy->m_hrCreateDeclaration, "Effect Refused: Failed to create vertex declaration: D3DERR_OUTOFVIDEOMEMORY\n"},
        {&m_pProxy->m_hrCreateVertexShader, "Effect Refused: Failed to create vertex shader: D3DERR_OUTOFVIDEOMEMORY\n"},
        {&m_pProxy->m_hrCreatePixelShader, "Effect Refused: Failed to create pixel shader: D3DERR_OUTOFVIDEOMEMORY\n"},
    };
    for (const Case& c : cases)
    {
        *c.pResult = D3DERR_OUTOFVIDEOMEMORY;
        // The failing technique sits between two plain ones, and a further pass follows the
        // failing pass. That shows where loading gives up and where it goes on.
        CompileResult r = CompileEffect(std::string("<Effect><Name>Refused</Name><Technique><Pass/></Technique>"
                                                    "<Technique><Pass><VertexShader>") +
                                        kDeclaration + kVertexCode + "</VertexShader><PixelShader>" + kPixelCode +
                                        "</PixelShader></Pass><Pass/></Technique>"
                                        "<Technique><Pass/></Technique></Effect>");
        *c.pResult = S_OK;
        // Exactly one message: after the first refusal the rest of that technique adds no more.
        EXPECT_EQ(std::vector<std::string>{c.szMessage}, r.messages);
        EXPECT_EQ(2, r.effect.GetTechniqueCount()) << c.szMessage;
    }
}

// The assembler accepts the text because it is valid vertex shader code. Only the device notices
// the wrong kind, when it is asked to make a pixel shader from it.
TEST_F(ShaderElements, CodeOfTheWrongKindIsRefusedByTheDevice)
{
    CompileResult r = CompileEffect(std::string("<Effect><Name>Mixed</Name><Technique><Pass><PixelShader>") +
                                    kVertexCode + "</PixelShader></Pass></Technique></Effect>");
    ASSERT_EQ(1u, r.messages.size());
    // Compares only the start of the message, since the exact error code may depend on the device.
    EXPECT_EQ(0u, r.messages[0].find("Effect Mixed: Failed to create pixel shader: D3DERR_"));
    // The only technique is gone; the load itself still counts as done.
    EXPECT_TRUE(r.bResult);
    EXPECT_EQ(0, r.effect.GetTechniqueCount());
}

// One HLSL text with an unknown name and one assembly text with an unknown instruction. Each gives
// a message and no variant, and the render state after them is still read.
TEST_F(ShaderElements, CompileErrorsLeaveOutTheVariantOnly)
{
    CompileResult r = CompileEffect(OnePass(
        "<Stage><Texture Value=\"Variable:Diffuse\"/></Stage>"
        "<PixelShader><Code Type=\"hlsl\"><![CDATA[float4 main() : COLOR0\n"
        "{\n"
        "    return undefined_name;\n"
        "}\n]]></Code></PixelShader>"
        "<PixelShader><Code>ps_2_0\nbogus r0\n</Code></PixelShader>"
        "<RenderState State=\"Lighting\" Value=\"False\"/>"));
    ASSERT_EQ(2u, r.messages.size());
    // Wine's compiler names positions as "<anonymous>:6:8:", which is not the
    // "(line,column):" form the report picks out, so the report itself is
    // checked with compiler lines of that form below.
    EXPECT_EQ(0u, r.messages[0].find("Error in pixel shader: \n"));
    // The report ends in a line break even when no position could be picked out.
    EXPECT_EQ('\n', r.messages[0].back());
    EXPECT_EQ(0u, r.messages[1].find("Error in pixel shader: \n"));
    ASSERT_EQ(1, r.effect.GetTechniqueCount());
    const Pass& pass = r.effect.GetTechnique(0).GetPass(0);
    EXPECT_TRUE(pass.GetPixelShaders().empty());
    EXPECT_EQ(1u, pass.GetRenderStates().size());
}

// The profile does not exist, so compilation fails before a shader is requested from the device.
// The declaration itself is fine, and the pass stays without variants.
TEST_F(ShaderElements, VertexCompileErrorMessage)
{
    CompileResult r = CompileEffect(OnePass(std::string("<VertexShader>") + kDeclaration +
                                            "<Code Type=\"hlsl\" Profile=\"vs_9_9\">float4 main() : POSITION "
                                            "{ return 0; }</Code></VertexShader>"));
    ASSERT_EQ(1u, r.messages.size());
    EXPECT_EQ(0u, r.messages[0].find("Error in vertex shader: "));
    EXPECT_TRUE(r.effect.GetTechnique(0).GetPass(0).GetVertexShaders().empty());
}

TEST(ShaderWithoutDevice, CreationIsRefusedWithAMessage)
{
    // The manager is shared by all tests, so the device is cleared explicitly. Assembling needs no
    // device, which is why the failure appears only at creation.
    CRenderStateManager::Instance()->SetDevice(nullptr);
    CompileResult r = CompileEffect(std::string("<Effect><Name>Headless</Name><Technique><Pass><PixelShader>") +
                                    kPixelCode + "</PixelShader></Pass></Technique></Effect>");
    EXPECT_EQ(std::vector<std::string>{"Effect Headless: Failed to create pixel shader: D3DERR_INVALIDCALL\n"},
              r.messages);
    EXPECT_EQ(0, r.effect.GetTechniqueCount());
}

TEST(CompilerErrorReport, PositionsGetTheirSourceLineAndCaret)
{
    // The second line ends in "\r\n" and the others in "\n"; the quoted line must come out without
    // the "\r".
    const std::string source = "line one\nline two\r\nline three\n";
    // The caret line starts with as many spaces as the column number, here five.
    EXPECT_EQ("memory(2,5): error X3000: bad\n"
              "line two\n"
              "     ^\n",
              FormatCompilerErrors("memory(2,5): error X3000: bad", source));
    // Lines without a position are left out; "\r" splits lines too; the last
    // position on a line counts.
    EXPECT_EQ("a(1,1): b(3,2): x\n"
              "line three\n"
              "  ^\n",
              FormatCompilerErrors("warning without position\r\na(1,1): b(3,2): x\rtail (1, 2): no", source));
    // A position needs digits on both sides of the comma and nothing else inside the brackets. The
    // same rule drops "(1, 2)" with its space above.
    EXPECT_EQ("", FormatCompilerErrors("no positions here\n(1,x): nope\n(,1): nope", source));
    EXPECT_EQ("", FormatCompilerErrors("", source));
}

TEST(CompilerErrorReport, LineNumbersCountThePrologue)
{
    LoaderRun run(OnePass("<Stage><Texture Value=\"Variable:Diffuse\"/></Stage>" +
                          PixelConstant("Type=\"Float4\" Value=\"Variable:Tint\"")));
    std::string source = run.loader.BuildPixelShaderPrologue("float4 main() : COLOR0\n{\n    return oops;\n}\n");
    EXPECT_EQ("memory(7,12): error X3004: undeclared identifier 'oops'\n"
              "    return oops;\n"
              "            ^\n",
              FormatCompilerErrors("memory(7,12): error X3004: undeclared identifier 'oops'\n", source));
}

TEST(CompilerErrorReport, PositionsOutsideTheSourceShowNoLine)
{
    // A message whose line number does not exist is kept, but without source text or caret.
    const std::string source = "only\n";
    EXPECT_EQ("s(0,1): e\n", FormatCompilerErrors("s(0,1): e", source));
    // This number does not fit in 64 bits, so reading it must not wrap round to a line that
    // exists.
    EXPECT_EQ("s(99999999999999999999,1): e\n", FormatCompilerErrors("s(99999999999999999999,1): e", source));
    // A column past the line's end puts the caret just after it.
    EXPECT_EQ("s(1,4000000000): e\nonly\n    ^\n", FormatCompilerErrors("s(1,4000000000): e", source));
}

TEST(CompilerErrorReport, LongOutputIsScannedWithoutTrouble)
{
    // Each of the two million brackets could open a position, and only the last one does. A scan
    // that recursed or started over for each would run out of stack or time.
    std::string errors(2000000, '(');
    errors += "(1,1): end";
    std::string report = FormatCompilerErrors(errors, "x");
    // The whole long line is repeated, followed by the only source line and the caret for column
    // 1.
    EXPECT_EQ(errors + "\nx\n ^\n", report);
}
}
