// The effect compiler on well-formed descriptions: value forms, keywords
// without regard to case, variable references, "Disabled", stage numbering,
// several "Effect" elements, and the built-in "BasicEmpty".
#include "EffectTestSupport.h"

#include <tinyxml.h>


namespace
{
// Gives the bit pattern of a float as a DWORD, the form in which the float-valued states are
// compared here. For example, -0.5f becomes 0xBF000000.
DWORD Bits(float f)
{
    DWORD d;
    // The bytes are copied, not the value: a plain conversion would turn -0.5f into 0, and reading
    // through a cast pointer would break the aliasing rules.
    memcpy(&d, &f, sizeof(d));
    return d;
}

// The one texture-stage state a pass body binds.
const Pass::StageStateBinding& OnlyStageState(const CompileResult& r)
{
    // The early returns need an object that outlives the call. Its pVariable is null, so the
    // caller's ASSERT_TRUE on that member ends the test before anything is read through it.
    static Pass::StageStateBinding none = {};
    // These checks are EXPECT and not ASSERT because a fatal assertion needs a function returning
    // void. A failure is therefore recorded and the function goes on to return something usable.
    EXPECT_TRUE(r.messages.empty()) << (r.messages.empty() ? "" : r.messages[0]);
    if (r.effect.GetTechniqueCount() != 1)
        return none;
    const Pass& pass = r.effect.GetTechnique(0).GetPass(0);
    EXPECT_EQ(1u, pass.GetTextureStageStates().size());
    // The result refers into the effect held by r, so a caller has to keep its CompileResult in a
    // variable for as long as it uses the binding.
    return pass.GetTextureStageStates().empty() ? none : pass.GetTextureStageStates()[0];
}

// One row of a value table: the XML to compile and the state and DWORD it must produce. Both
// parameterized suites use it, and they differ in where the element is placed and which binding
// list they read.
struct ValueCase
{
    // Becomes the last part of the test name, so it must be unique within its table and hold
    // characters that GoogleTest accepts in a name, which excludes blanks and dashes.
    const char* szName;
    const char* szElement;  // inside a Stage, or a render state in the pass
    // Kept as a plain DWORD so that one struct can hold texture-stage and render-state
    // enumerators. The tests cast the compiled state to DWORD before comparing.
    DWORD dwState;
    // What GetDword must return. For a float state this is the bit pattern of the float, and for a
    // negative integer its two's complement.
    DWORD dwValue;
};

// Numbers follow the C prefixes: "0x10" is 16 and "010" is octal 8. A number ends at the first
// character that does not belong to it, so "1|CAMERASPACEPOSITION" gives 1 and the name is not
// added. Flag names joined by a bar are combined, so "count2|projected" gives 2 + 256 = 258. A
// float state keeps its bits, so 0.25 is stored as 0x3E800000.
const ValueCase kStageValues[] = {
    {"LowerCaseKeywords", "<TextureStageState State=\"colorop\" Value=\"modulate2x\"/>", D3DTSS_COLOROP, 5},
    {"ModulateAlphaAddColor", "<TextureStageState State=\"ColorOp\" Value=\"ModulateAlphaAddColor\"/>", D3DTSS_COLOROP, 18},
    {"TexCoordDecimal", "<TextureStageState State=\"TexCoordIndex\" Value=\"1\"/>", D3DTSS_TEXCOORDINDEX, 1},
    {"TexCoordHex", "<TextureStageState State=\"TexCoordIndex\" Value=\"0x10\"/>", D3DTSS_TEXCOORDINDEX, 16},
    {"TexCoordOctal", "<TextureStageState State=\"TexCoordIndex\" Value=\"010\"/>", D3DTSS_TEXCOORDINDEX, 8},
    {"TexCoordName", "<TextureStageState State=\"TexCoordIndex\" Value=\"CameraSpacePosition\"/>",
     D3DTSS_TEXCOORDINDEX, 0x20000},
    {"TexCoordStopsAtBar", "<TextureStageState State=\"TexCoordIndex\" Value=\"1|CAMERASPACEPOSITION\"/>",
     D3DTSS_TEXCOORDINDEX, 1},
    {"TransformFlagsPair", "<TextureStageState State=\"TextureTransformFlags\" Value=\"count2|projected\"/>",
     D3DTSS_TEXTURETRANSFORMFLAGS, 258},
    {"BumpScaleFloat", "<TextureStageState State=\"BumpEnvLScale\" Value=\"0.25\"/>", D3DTSS_BUMPENVLSCALE,
     0x3E800000},
    {"ResultArgTemp", "<TextureStageState State=\"ResultArg\" Value=\"Temp\"/>", D3DTSS_RESULTARG, 5},
};

// An empty fixture that gives the stage table its own suite, apart from the render states, which
// are written directly in the pass and not inside a Stage.
class CompilerStageValues : public ::testing::TestWithParam<ValueCase>
{
};

// Each row is compiled as the sole content of one Stage element, which is what lets OnlyStageState
// expect exactly one binding.
TEST_P(CompilerStageValues, ReadTheStateAndValue)
{
    CompileResult r = CompileEffect(OnePass(std::string("<Stage>") + GetParam().szElement + "</Stage>"));
    const Pass::StageStateBinding& b = OnlyStageState(r);
    EXPECT_EQ(GetParam().dwState, DWORD(b.Type));
    // Has to be fatal: OnlyStageState hands back a binding with a null variable when the compile
    // gave no state, and the next line dereferences it.
    ASSERT_TRUE(b.pVariable);
    EXPECT_EQ(GetParam().dwValue, b.pVariable->GetDword());
    // A literal is held by a variable local to the pass, recognizable by this fixed name, and not
    // by a named variable of the technique.
    EXPECT_EQ("LocalTextureStageState", b.pVariable->GetName());
}

// The lambda replaces the row index with szName, so a failing row shows up as, for example,
// Values/CompilerStageValues.ReadTheStateAndValue/TexCoordHex.
INSTANTIATE_TEST_SUITE_P(Values, CompilerStageValues, ::testing::ValuesIn(kStageValues),
                         [](const auto& info) { return std::string(info.param.szName); });

// The type of the state decides how the text is read: "2" for PointSizeMin becomes the bits of
// 2.0f, 0x40000000, while "-1" for AlphaRef stays an integer and wraps to 0xFFFFFFFF. Hex values
// must keep all 32 bits, the top one included. A blank after "0x" is skipped, so "0x 1F" is 0x1F.
const ValueCase kRenderValues[] = {
    {"ZEnableUseW", "<RenderState State=\"ZEnable\" Value=\"usew\"/>", D3DRS_ZENABLE, 2},
    {"BooleanTrue", "<RenderState State=\"ALPHABLENDENABLE\" Value=\"true\"/>", D3DRS_ALPHABLENDENABLE, 1},
    {"BooleanFalse", "<RenderState State=\"FogEnable\" Value=\"False\"/>", D3DRS_FOGENABLE, 0},
    {"HexColour", "<RenderState State=\"TextureFactor\" Value=\"0xFF8040C0\"/>", D3DRS_TEXTUREFACTOR, 0xFF8040C0},
    {"AllBitsColour", "<RenderState State=\"ColorWriteEnable\" Value=\"0xFFFFFFFF\"/>", D3DRS_COLORWRITEENABLE,
     0xFFFFFFFF},
    {"NegativeInteger", "<RenderState State=\"AlphaRef\" Value=\"-1\"/>", D3DRS_ALPHAREF, 0xFFFFFFFF},
    {"HexAfterBlank", "<RenderState State=\"StencilMask\" Value=\"0x 1F\"/>", D3DRS_STENCILMASK, 0x1F},
    {"FloatState", "<RenderState State=\"DepthBias\" Value=\"-0.5\"/>", D3DRS_DEPTHBIAS, 0xBF000000},
    {"PointSizeMin", "<RenderState State=\"PointSizeMin\" Value=\"2\"/>", D3DRS_POINTSIZE_MIN, 0x40000000},
    {"BlendOp", "<RenderState State=\"BlendOp\" Value=\"RevSubtract\"/>", D3DRS_BLENDOP, 3},
    {"VertexBlendWeights", "<RenderState State=\"VertexBlend\" Value=\"0Weights\"/>", D3DRS_VERTEXBLEND, 256},
    {"StencilOp", "<RenderState State=\"StencilPass\" Value=\"IncrSat\"/>", D3DRS_STENCILPASS, 4},
    {"MaterialSource", "<RenderState State=\"DiffuseMaterialSource\" Value=\"Color1\"/>",
     D3DRS_DIFFUSEMATERIALSOURCE, 1},
    {"DebugToken", "<RenderState State=\"DebugMonitorToken\" Value=\"Disable\"/>", D3DRS_DEBUGMONITORTOKEN, 1},
};

// Separate from CompilerStageValues because its rows go straight into the pass and are read back
// from the render-state list.
class CompilerRenderValues : public ::testing::TestWithParam<ValueCase>
{
};

TEST_P(CompilerRenderValues, ReadTheStateAndValue)
{
    CompileResult r = CompileEffect(OnePass(GetParam().szElement));
    // GoogleTest evaluates the streamed text only when the assertion fails, so messages[0] is read
    // only when there is an entry.
    ASSERT_TRUE(r.messages.empty()) << r.messages[0];
    const Pass& pass = r.effect.GetTechnique(0).GetPass(0);
    // Fatal, since the lines below index the list and would read past its end if the element had
    // been dropped.
    ASSERT_EQ(1u, pass.GetRenderStates().size());
    EXPECT_EQ(GetParam().dwState, DWORD(pass.GetRenderStates()[0].State));
    EXPECT_EQ(GetParam().dwValue, pass.GetRenderStates()[0].pVariable->GetDword());
}

INSTANTIATE_TEST_SUITE_P(Values, CompilerRenderValues, ::testing::ValuesIn(kRenderValues),
                         [](const auto& info) { return std::string(info.param.szName); });

// The empty first Stage is there to take number 0, so that the states in the second one must carry
// sampler number 1. The four values cover a keyword, a float, a hex number and a filter name.
TEST(Compiler, SamplerValuesOfEveryForm)
{
    CompileResult r = CompileEffect(OnePass(
        "<Stage/><Stage><SamplerState State=\"AddressU\" Value=\"MirrorOnce\"/>"
        "<SamplerState State=\"MipMapLodBias\" Value=\"-0.5\"/>"
        "<SamplerState State=\"BorderColor\" Value=\"0xFF00FF00\"/>"
        "<SamplerState State=\"MinFilter\" Value=\"Anisotropic\"/></Stage>"));
    ASSERT_TRUE(r.messages.empty());
    const auto& samplers = r.effect.GetTechnique(0).GetPass(0).GetSamplerStates();
    ASSERT_EQ(4u, samplers.size());
    for (const auto& s : samplers)
        EXPECT_EQ(1u, s.uSampler);
    EXPECT_EQ(5u, samplers[0].pVariable->GetDword());
    // -0.5f has the sign bit set, exponent 126 and an empty mantissa, which gives 0xBF000000. The
    // next line reaches the same number through Bits, which ties the constant to the float it
    // stands for.
    EXPECT_EQ(0xBF000000u, samplers[1].pVariable->GetDword());
    EXPECT_EQ(Bits(-0.5f), samplers[1].pVariable->GetDword());
    EXPECT_EQ(0xFF00FF00u, samplers[2].pVariable->GetDword());
    EXPECT_EQ(3u, samplers[3].pVariable->GetDword());
    EXPECT_EQ("LocalSamplerState", samplers[0].pVariable->GetName());
}

// The "Variable:" prefix is matched in any case, while the name behind it is taken as written.
// Comparing pointers shows that a binding holds the technique's own variable and not a copy of it,
// which is why a value set after compiling reaches the pass.
TEST(Compiler, VariableReferencesShareTheTechniqueVariable)
{
    CompileResult r = CompileEffect(
        "<Effect><Name>Refs</Name><Technique><Pass>"
        "<Stage><TextureStageState State=\"ColorOp\" Value=\"variable:Op\"/>"
        "<SamplerState State=\"MagFilter\" Value=\"VARIABLE:Op\"/><Texture Value=\"Variable:Diffuse\"/></Stage>"
        "<RenderState State=\"TextureFactor\" Value=\"Variable:\"/>"
        "<Transform State=\"Texture3\" Value=\"Variable:TexMatrix\"/>"
        "</Pass></Technique></Effect>");
    ASSERT_TRUE(r.messages.empty());
    Technique& t = r.effect.GetTechnique(0);
    const Pass& pass = t.GetPass(0);
    // ColorOp and MagFilter both refer to Op, so a stage binding and a sampler binding end up
    // sharing one variable.
    EXPECT_EQ(t.FindVariable("Op"), pass.GetTextureStageStates()[0].pVariable);
    EXPECT_EQ(t.FindVariable("Op"), pass.GetSamplerStates()[0].pVariable);
    EXPECT_EQ(t.FindVariable("Diffuse"), pass.GetTextures()[0].pVariable);
    // "Variable:" alone binds the variable with the empty name.
    EXPECT_EQ(t.FindVariable(""), pass.GetRenderStates()[0].pVariable);
    // Needed beside the comparison above, which would also hold if both sides were null.
    EXPECT_NE(nullptr, t.FindVariable(""));
    EXPECT_EQ(D3DTS_TEXTURE3, pass.GetTransforms()[0].Transform);
    EXPECT_EQ(t.FindVariable("TexMatrix"), pass.GetTransforms()[0].pVariable);
    EXPECT_EQ(nullptr, t.FindVariable("op"));  // names keep their case
    EXPECT_TRUE(t.IsVariableUsedInPass(0, "Op"));
    // The variable carries the effect name because Name stands before Technique in the text.
    // TechniquesCarryTheEffectNameReadSoFar shows the other order.
    EXPECT_EQ("Refs", t.FindVariable("Op")->GetEffectName());
    // The literal is 0 and the variable untyped until the material sets it.
    EXPECT_EQ(TVUndefined, t.FindVariable("Op")->GetType());
    // The value goes in through the technique and is read back through the pass binding. Until
    // this call the variable has no type.
    t.SetDword("Op", D3DTOP_ADD);
    EXPECT_EQ(DWORD(D3DTOP_ADD), pass.GetTextureStageStates()[0].pVariable->GetDword());
}

// An effect with a condition and no technique still counts as compiled. Entries keep the order of
// the text, a missing Type reads as an empty string, and the unknown element between them is
// skipped without a message.
TEST(Compiler, ConditionTexturesKeepOrderAndType)
{
    CompileResult r = CompileEffect(
        "<?xml version=\"1.0\"?><Effect xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
        "<Name>Cond</Name><Description>free text</Description>"
        "<Condition><Texture Type=\"Cube\">Environment</Texture><Texture>Diffuse</Texture><Other/></Condition>"
        "</Effect>");
    EXPECT_TRUE(r.bResult);
    EXPECT_TRUE(r.messages.empty());
    EXPECT_EQ("Cond", r.effect.GetName());
    ASSERT_EQ(2u, r.effect.GetCondition().size());
    EXPECT_EQ(Effect::ConditionEntry("Environment", "Cube"), r.effect.GetCondition()[0]);
    EXPECT_EQ(Effect::ConditionEntry("Diffuse", ""), r.effect.GetCondition()[1]);
    EXPECT_EQ(0, r.effect.GetTechniqueCount());
}

// The Disabled element stands after two passes and before a third, so it has to drop what was
// already read as well as what follows. The next technique then takes index 0.
TEST(Compiler, DisabledTechniqueContributesNothing)
{
    CompileResult r = CompileEffect(
        "<Effect><Name>D</Name>"
        "<Technique><Name>Off</Name><Pass/><Pass/><Disabled/><Pass/></Technique>"
        "<Technique><Name>On</Name><Pass/></Technique></Effect>");
    EXPECT_TRUE(r.messages.empty());
    ASSERT_EQ(1, r.effect.GetTechniqueCount());
    EXPECT_EQ("On", r.effect.GetTechnique(0).GetName());
}

TEST(Compiler, DisabledPassTakesNoNumberButKeepsItsVariableUses)
{
    // The fragment closes the pass that OnePass opened and starts a second one, which the closing
    // tag from OnePass then ends.
    CompileResult r = CompileEffect(OnePass(
        "<RenderState State=\"TextureFactor\" Value=\"Variable:First\"/><Disabled/>"
        "</Pass><Pass><RenderState State=\"Ambient\" Value=\"Variable:Second\"/>"));
    Technique& t = r.effect.GetTechnique(0);
    ASSERT_EQ(1, t.GetPassCount());
    EXPECT_EQ(D3DRS_AMBIENT, t.GetPass(0).GetRenderStates()[0].State);
    // The use of First was recorded under index 0 although its pass went away, and the following
    // pass takes the same index. Both names are therefore reported for pass 0, even though just
    // Second is bound there.
    EXPECT_TRUE(t.IsVariableUsedInPass(0, "First"));
    EXPECT_TRUE(t.IsVariableUsedInPass(0, "Second"));
}

// A disabled stage still uses up its number, unlike a disabled pass. Inside a stage the position
// of Disabled matters: the Add after it in the first stage is dropped, and in the second stage the
// ColorOp before it stays while the AlphaOp after it is dropped. One state on stage 1 remains.
TEST(Compiler, StagesAreNumberedByTheirElements)
{
    CompileResult r = CompileEffect(OnePass(
        "<Stage><Disabled/><TextureStageState State=\"ColorOp\" Value=\"Add\"/></Stage>"
        "<Stage><TextureStageState State=\"ColorOp\" Value=\"Modulate\"/><Disabled/>"
        "<TextureStageState State=\"AlphaOp\" Value=\"Modulate\"/></Stage>"
        "<TextureStageState State=\"ColorOp\" Value=\"Lerp\"/>"));
    EXPECT_TRUE(r.messages.empty());
    const auto& states = r.effect.GetTechnique(0).GetPass(0).GetTextureStageStates();
    ASSERT_EQ(1u, states.size());  // the state outside any stage is ignored
    EXPECT_EQ(1u, states[0].uStage);
    EXPECT_EQ(DWORD(D3DTSS_COLOROP), DWORD(states[0].Type));
}

// Both the elements the compiler knows and the True/False keywords may be written in any case.
// Elements it does not know are passed over silently at technique level and at pass level, and
// what follows them is still read.
TEST(Compiler, ElementNamesIgnoreCaseUnknownElementsAreSkipped)
{
    CompileResult r = CompileEffect(
        "<effect><NAME>Lower</NAME><technique><name>t</name><Unknown/><pass><Comment/>"
        "<renderstate State=\"Lighting\" Value=\"FALSE\"/></pass></technique></effect>");
    EXPECT_TRUE(r.bResult);
    EXPECT_TRUE(r.messages.empty());
    EXPECT_EQ("Lower", r.effect.GetName());
    ASSERT_EQ(1, r.effect.GetTechniqueCount());
    EXPECT_EQ("t", r.effect.GetTechnique(0).GetName());
    EXPECT_EQ(1u, r.effect.GetTechnique(0).GetPass(0).GetRenderStates().size());
}

// The two elements are read into the same effect one after the other: the later Name replaces the
// earlier one, while techniques and condition entries are appended.
TEST(Compiler, TwoEffectElementsFillOneEffect)
{
    CompileResult r = CompileEffect(
        "<Effect><Name>First</Name><Condition><Texture>Diffuse</Texture></Condition>"
        "<Technique><Name>A</Name></Technique></Effect>"
        "<Effect><Name>Second</Name><Condition><Texture>Bump</Texture></Condition>"
        "<Technique><Name>B</Name></Technique></Effect>");
    EXPECT_TRUE(r.bResult);
    EXPECT_EQ("Second", r.effect.GetName());
    ASSERT_EQ(2, r.effect.GetTechniqueCount());
    EXPECT_EQ("A", r.effect.GetTechnique(0).GetName());
    EXPECT_EQ("B", r.effect.GetTechnique(1).GetName());
    EXPECT_EQ(2u, r.effect.GetCondition().size());
}

// A technique and its variables take the effect name known at the moment they are read. A Name
// that comes after them changes the effect alone, so their names stay empty.
TEST(Compiler, TechniquesCarryTheEffectNameReadSoFar)
{
    CompileResult r = CompileEffect(
        "<Effect><Technique><RenderState/><Pass><RenderState State=\"TextureFactor\" Value=\"Variable:F\"/>"
        "</Pass></Technique><Name>Late</Name></Effect>");
    ASSERT_EQ(1, r.effect.GetTechniqueCount());
    EXPECT_EQ("Late", r.effect.GetName());
    EXPECT_EQ("", r.effect.GetTechnique(0).GetEffectName());
    EXPECT_EQ("", r.effect.GetTechnique(0).FindVariable("F")->GetEffectName());
}

// The result is false with an empty message list, so a caller has to look at the result and not
// just at the messages. The element name must match as a whole: "Effects" does not count as
// "Effect", and a Technique needs an Effect around it.
TEST(Compiler, TextWithoutEffectCompilesNothing)
{
    for (const char* text : {"", "<Effects><Name>x</Name></Effects>", "not xml at all", "<Technique/>"})
    {
        CompileResult r = CompileEffect(text);
        EXPECT_FALSE(r.bResult) << text;
        EXPECT_TRUE(r.messages.empty()) << text;
        EXPECT_EQ(0, r.effect.GetTechniqueCount());
    }
}

TEST(Compiler, BrokenXmlCompilesWhatTheReaderDelivered)
{
    // Cut inside a start tag: the reader keeps what it had; no syntax error
    // is reported, the cut element reads as one without attributes.
    CompileResult r = CompileEffect("<Effect><Name>Cut</Name><Technique><Pass><RenderState State=\"Lighting\"");
    EXPECT_EQ("Cut", r.effect.GetName());
    // The single message comes from the cut element: its state name is empty, so nothing stands
    // between "Find: " and the semicolon.
    ASSERT_EQ(1u, r.messages.size());
    // find returning 0 means that the message starts with this text. The end of the list of names
    // is left unchecked.
    EXPECT_EQ(0u, r.messages[0].find("Error: Find: ; expected: ALPHABLENDENABLE, "));
    // Here a closing tag does not match the open element. What the compile returns is not looked
    // at, just that it comes back without a fatal failure.
    EXPECT_NO_FATAL_FAILURE(CompileEffect("<Effect><Technique><Pass></Technique></Effect>"));
}

TEST(Compiler, TextNeedsNoTerminator)
{
    // The appended "<garbage" is 8 characters long, and the size passed below leaves it out. A
    // loader that read on to the terminator would run into it.
    std::string text = OnePass("<RenderState State=\"Lighting\" Value=\"True\"/>") + "<garbage";
    EffectLoader loader;
    Effect effect;
    EXPECT_TRUE(loader.LoadFromMemory(text.data(), text.size() - 8, &effect));
    EXPECT_EQ(1, effect.GetTechniqueCount());
    // Both a missing text and a missing target are refused through the return value.
    EXPECT_FALSE(loader.LoadFromMemory(nullptr, 0, &effect));
    EXPECT_FALSE(loader.LoadFromMemory(text.data(), text.size(), nullptr));
}

// Neither the self-closing form nor an empty pair of tags holds any code, so no pixel shader is
// bound and no message is given.
TEST(Compiler, CodeWithoutTextCompilesNothing)
{
    CompileResult r = CompileEffect(OnePass("<PixelShader><Code Type=\"hlsl\"/></PixelShader>"
                                            "<VertexShader><Code></Code></VertexShader>"));
    EXPECT_TRUE(r.messages.empty());
    EXPECT_TRUE(r.effect.GetTechnique(0).GetPass(0).GetPixelShaders().empty());
}

TEST(Compiler, LoadConditionAndLoadName)
{
    Effect effect;
    EffectLoader loader;
    // A leftover message is planted so that the empty list below shows that LoadCondition clears
    // the messages of earlier work before it starts.
    loader.AddMessage("old");
    // Both functions take a bare block, without an Effect element around it.
    loader.LoadCondition("<Condition><Texture Type=\"2D\">Light</Texture></Condition>", &effect);
    EXPECT_TRUE(loader.GetMessages().empty());
    ASSERT_EQ(1u, effect.GetCondition().size());
    EXPECT_EQ("Light", effect.GetCondition()[0].first);
    loader.LoadName("<Name>Named</Name>", &effect);
    EXPECT_EQ("Named", effect.GetName());
}

TEST(Compiler, LoadFromFileReadsADiskFile)
{
    // "Maybe" is not a boolean, so the compile leaves one message. The load still returns true,
    // because a bad value is reported without making the load fail.
    ASSERT_TRUE(WriteTestFile("Disk.xml", OnePass("<RenderState State=\"Lighting\" Value=\"Maybe\"/>")));
    EffectLoader loader;
    Effect effect;
    EXPECT_TRUE(loader.LoadFromFile("Disk.xml", &effect));
    EXPECT_EQ(1u, loader.GetMessages().size());
    EXPECT_FALSE(loader.LoadFromFile("Missing.xml", &effect));

    // The effect can also load a file itself, without a loader supplied by the caller. It returns
    // false both when the file is missing and when the file has no Effect element.
    Effect direct;
    EXPECT_TRUE(direct.LoadFromFile("Disk.xml"));
    EXPECT_EQ("Test", direct.GetName());
    Effect missing;
    EXPECT_FALSE(missing.LoadFromFile("Missing.xml"));
    ASSERT_TRUE(WriteTestFile("NoEffect.xml", "<Other/>"));
    EXPECT_FALSE(missing.LoadFromFile("NoEffect.xml"));
}

TEST(Compiler, BasicEmptyFromTheResources)
{
    std::string text = ReadStorageFile("BasicEmpty.xml");
    ASSERT_FALSE(text.empty());
    CompileResult r = CompileEffect(text);
    EXPECT_TRUE(r.bResult);
    // Comparing the whole list shows that this warning is the one and only message. The texture it
    // complains about is not bound, which the empty texture list further down confirms.
    EXPECT_EQ(std::vector<std::string>{"Warning: Texture value is not a variable(\"0\")."}, r.messages);
    EXPECT_EQ("BasicEmpty", r.effect.GetName());
    EXPECT_TRUE(r.effect.GetCondition().empty());
    ASSERT_EQ(1, r.effect.GetTechniqueCount());
    Technique& t = r.effect.GetTechnique(0);
    EXPECT_EQ("Simple", t.GetName());
    ASSERT_EQ(1, t.GetPassCount());
    const Pass& pass = t.GetPass(0);
    const auto& states = pass.GetTextureStageStates();
    // Fatal because four entries are indexed below. They are expected in the order in which the
    // states were bound.
    ASSERT_EQ(4u, states.size());
    EXPECT_EQ(D3DTSS_COLORARG1, states[0].Type);
    EXPECT_EQ(DWORD(D3DTA_CURRENT), states[0].pVariable->GetDword());
    EXPECT_EQ(DWORD(D3DTOP_SELECTARG1), states[1].pVariable->GetDword());
    EXPECT_EQ(DWORD(D3DTA_TFACTOR), states[2].pVariable->GetDword());
    EXPECT_EQ(DWORD(D3DTOP_SELECTARG1), states[3].pVariable->GetDword());
    EXPECT_TRUE(pass.GetTextures().empty());
    ASSERT_EQ(1u, pass.GetRenderStates().size());
    EXPECT_EQ(t.FindVariable("TextureFactor"), pass.GetRenderStates()[0].pVariable);
    EXPECT_EQ("BasicEmpty", t.FindVariable("TextureFactor")->GetEffectName());
}

// All scanners skip what their format allows, read as far as they can and ignore the rest, but
// they differ in how they treat overflow and missing digits. Callers cannot swap one for another
// without changing which values are accepted.
TEST(CompilerNumbers, ConversionsAsTheFormatDefinesThem)
{
    int32_t i = 0;
    EXPECT_TRUE(ScanInteger(" -12x", &i));
    EXPECT_EQ(-12, i);
    EXPECT_TRUE(ScanInteger("0x1F", &i));
    EXPECT_EQ(31, i);
    EXPECT_TRUE(ScanInteger("017", &i));
    EXPECT_EQ(15, i);
    EXPECT_TRUE(ScanInteger("09", &i));  // octal reading stops at 9
    EXPECT_EQ(0, i);
    EXPECT_TRUE(ScanInteger("99999999999999999999999", &i));  // wraps, no overflow trap
    // A prefix without digits is a failure here, whereas ScanUnsigned further down reads the 0 and
    // stops at the x.
    EXPECT_FALSE(ScanInteger("0x", &i));
    EXPECT_FALSE(ScanInteger("x1", &i));
    EXPECT_FALSE(ScanInteger("", &i));
    EXPECT_FALSE(ScanInteger("-", &i));

    uint32_t u = 0;
    // The text must begin with exactly "0x", with a small x and no blank before it. Blanks after
    // the prefix are skipped, so this reads 2 * 16 + 10 = 42.
    EXPECT_TRUE(ScanHexAfter0x("0x 2a", &u));
    EXPECT_EQ(42u, u);
    EXPECT_FALSE(ScanHexAfter0x(" 0x2a", &u));
    EXPECT_FALSE(ScanHexAfter0x("0X2a", &u));

    EXPECT_TRUE(ScanUnsigned("4294967295", &u));
    EXPECT_EQ(0xFFFFFFFFu, u);
    // A minus sign is accepted and the value wraps modulo 2^32, so -1 becomes the largest unsigned
    // number.
    EXPECT_TRUE(ScanUnsigned("-1", &u));
    EXPECT_EQ(0xFFFFFFFFu, u);
    EXPECT_TRUE(ScanUnsigned("0x", &u));
    EXPECT_EQ(0u, u);
    EXPECT_FALSE(ScanUnsigned("ten", &u));

    float f = 0;
    EXPECT_TRUE(ScanFloat(" 1.5e1z", &f));
    EXPECT_FLOAT_EQ(15.0f, f);
    EXPECT_TRUE(ScanFloat("1e999", &f));  // overflows to infinity
    // An exponent without a number before it is no float.
    EXPECT_FALSE(ScanFloat("e5", &f));

    // Returns the number itself, with 0 when there are no digits, so the caller cannot tell "abc"
    // from "0". Values out of range stop at the int32_t limits, unlike in ScanInteger, which
    // wraps.
    EXPECT_EQ(12, ScanDecimalCount("12abc"));
    EXPECT_EQ(0, ScanDecimalCount("abc"));
    EXPECT_EQ(-7, ScanDecimalCount(" -7"));
    EXPECT_EQ(INT32_MAX, ScanDecimalCount("123456789012345"));
    EXPECT_EQ(INT32_MIN, ScanDecimalCount("-123456789012345"));

    EffectVariable v("", "");
    EXPECT_TRUE(ParseVectorValue("(1,2,3,4)", &v));
    EXPECT_TRUE(v.GetVector() == D3DXVECTOR4(1, 2, 3, 4));
    // Blanks and tabs are allowed before a number, and text after the closing bracket is ignored.
    // The failing calls below show the limits: nothing may stand before the opening bracket, no
    // blank may come between a number and its comma, and the closing bracket is required.
    EXPECT_TRUE(ParseVectorValue("(  0.5,\t-2,  3e1, 4) trailing", &v));
    EXPECT_TRUE(v.GetVector() == D3DXVECTOR4(0.5f, -2, 30, 4));
    EXPECT_FALSE(ParseVectorValue(" (1,2,3,4)", &v));
    EXPECT_FALSE(ParseVectorValue("(1 ,2,3,4)", &v));
    EXPECT_FALSE(ParseVectorValue("(1,2,3", &v));
    EXPECT_FALSE(ParseVectorValue("", &v));
}

TEST(CompilerNames, LookupIgnoresCaseAndListsNamesInByteOrder)
{
    std::string expected;
    EXPECT_EQ(DWORD(D3DTS_TEXTURE7), LookupTransformName("texture7", &expected));
    EXPECT_TRUE(expected.empty());
    // An unknown name returns 0 and writes the accepted names into expected, the list seen in the
    // "expected:" part of the messages. A successful lookup leaves the string alone.
    EXPECT_EQ(0u, LookupTransformName("World", &expected));
    EXPECT_EQ("PROJECTION, TEXTURE0, TEXTURE1, TEXTURE2, TEXTURE3, TEXTURE4, TEXTURE5, TEXTURE6, TEXTURE7, VIEW",
              expected);
    // Emptied so that the check after the following lookups speaks for them and not for the failed
    // one above.
    expected.clear();
    EXPECT_EQ(DWORD(D3DRS_POINTSCALE_A), LookupRenderStateName("PointScaleA", &expected));
    EXPECT_EQ(DWORD(D3DRS_POINTSIZE_MIN), LookupRenderStateName("POINTSIZEMIN", &expected));
    EXPECT_EQ(DWORD(D3DDECLTYPE_D3DCOLOR), LookupDeclarationType("Color", &expected));
    EXPECT_EQ(DWORD(D3DDECLUSAGE_COLOR), LookupSemantic("color", &expected));
    EXPECT_TRUE(expected.empty());
    // Three floats of four bytes each.
    EXPECT_EQ(12u, DeclarationTypeSize(D3DDECLTYPE_FLOAT3));
    EXPECT_EQ(0u, DeclarationTypeSize(D3DDECLTYPE_UNUSED));

    std::string name = "kept";
    // Without a colon it is no reference, and the output string must keep its old content. When
    // there is one, the name starts after the first colon, so later colons belong to it.
    EXPECT_FALSE(IsVariableReference("Variable", &name));
    EXPECT_EQ("kept", name);
    EXPECT_TRUE(IsVariableReference("vArIaBlE:Mixed:Case", &name));
    EXPECT_EQ("Mixed:Case", name);
}

// The number of sibling elements is not limited the way nesting depth is: all 20000 states must
// arrive. The mask keeps the values between 0 and 255.
TEST(CompilerLongInput, ManyElementsCompile)
{
    std::string body;
    for (int i = 0; i < 20000; ++i)
        body += "<RenderState State=\"AlphaRef\" Value=\"" + std::to_string(i & 0xFF) + "\"/>";
    CompileResult r = CompileEffect(OnePass(body));
    EXPECT_EQ(20000u, r.effect.GetTechnique(0).GetPass(0).GetRenderStates().size());
}

TEST(CompilerLongInput, DeeplyNestedXmlIsRefusedBeforeItExhaustsTheStack)
{
    std::string text = "<Effect><Name>Deep</Name>";
    for (int i = 0; i < 200000; ++i)
        text += "<a>";
    CompileResult r = CompileEffect(text);
    EXPECT_FALSE(r.bResult);
    EXPECT_EQ(std::vector<std::string>{"Error: XML elements nested deeper than 256 levels; the text is not read\n"},
              r.messages);
    // The name stays empty although its element stands before the deep part, because the depth is
    // checked over the whole text before any of it is read.
    EXPECT_EQ("", r.effect.GetName());

    Effect effect;
    EffectLoader loader;
    // LoadName and LoadCondition refuse the text in the same way. The count is 1 after each call,
    // so the second call does not add to the message of the first.
    loader.LoadName(text.c_str(), &effect);
    EXPECT_EQ(1u, loader.GetMessages().size());
    loader.LoadCondition(text.c_str(), &effect);
    EXPECT_EQ(1u, loader.GetMessages().size());
}

TEST(CompilerLongInput, ProcessingInstructionEndsAtItsFirstBracket)
{
    // The reader ends "<?..." at its first ">", not at "?>": the elements
    // after it are elements, however far away a "?>" stands.
    std::string text = "<Effect><Name>Pi</Name><?x>";
    for (int i = 0; i < 200000; ++i)
        text += "<a>";
    text += "?>";
    CompileResult r = CompileEffect(text);
    EXPECT_FALSE(r.bResult);
    EXPECT_EQ(std::vector<std::string>{"Error: XML elements nested deeper than 256 levels; the text is not read\n"},
              r.messages);
    // The instruction ends right after "<?x", so three elements are open where two are allowed. In
    // the ordinary declaration on the next line the first bracket is the one in "?>", and two
    // levels fit.
    EXPECT_FALSE(IsXmlNestingWithin("<?x><a><a><a>?>", 2));
    EXPECT_TRUE(IsXmlNestingWithin("<?xml version=\"1.0\"?><a><a></a></a>", 2));
}

// The flat text is full of brackets that open nothing: inside an attribute value, a comment, a
// CDATA section and a processing instruction. Effect plus one child make two levels however often
// the group repeats. The limit is inclusive, so three open elements pass with 3 and fail with 2.
TEST(CompilerLongInput, NestingCheckCountsOnlyOpenElements)
{
    std::string flat;
    for (int i = 0; i < 5000; ++i)
        flat += "<a x=\"1>2\"/><b></b><!-- <c> --><![CDATA[<d>]]><?pi <e>?>";
    EXPECT_TRUE(IsXmlNestingWithin("<Effect>" + flat + "</Effect>", 2));
    std::string deep;
    for (int i = 0; i < 3; ++i)
        deep += "<a>";
    EXPECT_TRUE(IsXmlNestingWithin(deep, 3));
    EXPECT_FALSE(IsXmlNestingWithin(deep, 2));
    // Every level the file has is allowed.
    std::string nested = "<Effect>";
    // Counting starts at 1 because Effect is itself a level, which brings the text to exactly
    // kMaxXmlDepth.
    for (size_t i = 1; i < EffectLoader::kMaxXmlDepth; ++i)
        nested += "<Technique>";
    EXPECT_TRUE(CompileEffect(nested).bResult);
}
}
