// Every fault of a description becomes a message, worded exactly, and the
// faulty element is left out; missing attributes and bad numbers included.
#include "EffectTestSupport.h"

#include <algorithm>

namespace
{
// Compiles small effect descriptions with deliberate faults and compares the messages with the
// expected ones. The table of cases pairs a pass body with its complete message list; the lists of
// allowed words that many messages quote are kept apart, in string constants and in the render
// state list built here. The parameterised test wraps one body at a time in an effect, compiles it
// and checks that the pass holds nothing. Two separate tests cover what the table doesn't: the
// order of messages across techniques, and a message too long to keep its text.
std::string RenderStateList()
{
    std::vector<std::string> names = {
        "ZENABLE", "FILLMODE", "SHADEMODE", "ZWRITEENABLE", "ALPHATESTENABLE", "LASTPIXEL", "SRCBLEND",
        "DESTBLEND", "CULLMODE", "ZFUNC", "ALPHAREF", "ALPHAFUNC", "DITHERENABLE", "ALPHABLENDENABLE",
        "FOGENABLE", "SPECULARENABLE", "FOGCOLOR", "FOGTABLEMODE", "FOGSTART", "FOGEND", "FOGDENSITY",
        "DEPTHBIAS", "RANGEFOGENABLE", "STENCILENABLE", "STENCILFAIL", "STENCILZFAIL", "STENCILPASS",
        "STENCILFUNC", "STENCILREF", "STENCILMASK", "STENCILWRITEMASK", "TEXTUREFACTOR", "WRAP0", "WRAP1",
        "WRAP2", "WRAP3", "WRAP4", "WRAP5", "WRAP6", "WRAP7", "CLIPPING", "LIGHTING", "AMBIENT",
        "FOGVERTEXMODE", "COLORVERTEX", "LOCALVIEWER", "NORMALIZENORMALS", "DIFFUSEMATERIALSOURCE",
        "SPECULARMATERIALSOURCE", "AMBIENTMATERIALSOURCE", "EMISSIVEMATERIALSOURCE", "VERTEXBLEND",
        "CLIPPLANEENABLE", "POINTSIZE", "POINTSIZEMIN", "POINTSPRITEENABLE", "POINTSCALEENABLE",
        "POINTSCALEA", "POINTSCALEB", "POINTSCALEC", "MULTISAMPLEANTIALIAS", "MULTISAMPLEMASK",
        "PATCHEDGESTYLE", "DEBUGMONITORTOKEN", "POINTSIZEMAX", "INDEXEDVERTEXBLENDENABLE",
        "COLORWRITEENABLE", "TWEENFACTOR", "BLENDOP"};
    // Guards the table against a name dropped or added by mistake. A misspelling passes here and
    // shows up only when a case compares the whole text.
    EXPECT_EQ(69u, names.size());
    // The messages list the names in sorted order, while the table above is not sorted. A shorter
    // name comes before the longer ones it begins: POINTSIZE, POINTSIZEMAX, POINTSIZEMIN.
    std::sort(names.begin(), names.end());
    std::string list;
    // The separator goes in front of each name but the first, so the list has no leading or
    // trailing comma. The cases add the closing full stop themselves.
    for (const std::string& n : names)
        list += (list.empty() ? "" : ", ") + n;
    return list;
}

// Kept in alphabetical order, because the message is compared character by character. The comma
// and space at the end of each piece matter: the literals are joined without anything between
// them.
const char kStageStates[] =
    "ALPHAARG0, ALPHAARG1, ALPHAARG2, ALPHAOP, BUMPENVLOFFSET, BUMPENVLSCALE, BUMPENVMAT00, BUMPENVMAT01, "
    "BUMPENVMAT10, BUMPENVMAT11, COLORARG0, COLORARG1, COLORARG2, COLOROP, RESULTARG, TEXCOORDINDEX, "
    "TEXTURETRANSFORMFLAGS";
// WORLD is absent, so a World transform counts as an unknown name, which the WorldTransform case
// relies on. Messages with this list end in a line break, not a full stop.
const char kTransforms[] =
    "PROJECTION, TEXTURE0, TEXTURE1, TEXTURE2, TEXTURE3, TEXTURE4, TEXTURE5, TEXTURE6, TEXTURE7, VIEW";
// Unlike the lists around it, this is a fixed phrase with its own quotation marks and an "or", and
// it isn't alphabetical. Vertex and pixel shader constants share it.
const char kConstantTypes[] = "\"Matrix\", \"Float4\", \"MatrixArray\", \"MatrixArray4x3\" or \"Float4Array\"";
const char kDeclarationTypes[] = "COLOR, FLOAT1, FLOAT2, FLOAT3, FLOAT4, SHORT2, SHORT4, UBYTE4";
// The message for an unknown word says Semantic, while the one for an empty value says Semantics.
// The table keeps both spellings, so neither may be adjusted to match the other.
const char kSemantics[] = "BINORMAL, BLENDINDICES, BLENDWEIGHT, COLOR, NORMAL, POSITION, TANGENT, TEXCOORD";

// Puts the registers into a single stream of a vertex shader that has no code or link, so that the
// messages of a case come from the declaration alone.
std::string Declaration(const std::string& registers)
{
    return "<VertexShader><Declaration><Stream>" + registers + "</Stream></Declaration></VertexShader>";
}

struct MessageCase
{
    const char* szName;
    std::string strPassBody;
    // The complete list in the order of reporting, not a selection: a body with two faults, such
    // as TypeAndSemantic, has to name both texts.
    std::vector<std::string> Messages;
};

// Values are compared as whole words: COUNT2|PROJECTED is among the allowed flags, but
// PROJECTED|COUNT2 is refused, and so is Texture|AlphaReplicate. Array sizes are checked by range
// as well as by form: 99999999999 is past the limit of 65535, and the message quotes the text as
// written, not a number that has wrapped round. The quoted text also keeps its own case, while the
// allowed names stand in capitals.
std::vector<MessageCase> MessageCases()
{
    // Some faults end the reading of an element and others don't. A RenderState without attributes
    // gives one message, about State, and none about Value; a Register with a bad Type and bad
    // Semantics gives two. In NinthStage the first eight elements are stages 0 to 7 and stay
    // silent, so the ninth is reported as stage 8 and the tenth as stage 9, although the tenth is
    // empty. AttributeNamesAreExact expects the same text as RenderStateWithoutAttributes, because
    // "state" in small letters isn't found and State then reads as empty.
    return {
        {"UnknownStageState", "<Stage><TextureStageState State=\"COLOROPP\" Value=\"Modulate\"/></Stage>",
         {std::string("Error: Find: COLOROPP; expected: ") + kStageStates + "."}},
        {"ArgumentWithModifier", "<Stage><TextureStageState State=\"ColorArg1\" Value=\"Texture|AlphaReplicate\"/></Stage>",
         {"Error: Find: Texture|AlphaReplicate; expected: CURRENT, DIFFUSE, SELECTMASK, SPECULAR, TEMP, TEXTURE, TFACTOR."}},
        {"TransformFlagsOtherOrder", "<Stage><TextureStageState State=\"TextureTransformFlags\" Value=\"PROJECTED|COUNT2\"/></Stage>",
         {"Error: Find: PROJECTED|COUNT2; expected: COUNT1, COUNT1|PROJECTED, COUNT2, COUNT2|PROJECTED, COUNT3, "
          "COUNT3|PROJECTED, COUNT4, COUNT4|PROJECTED, DISABLE, PROJECTED."}},
        {"TexCoordIndexName", "<Stage><TextureStageState State=\"TexCoordIndex\" Value=\"Sphere\"/></Stage>",
         {"Error: Find: Sphere; expected: Dec or Hex number or CAMERASPACENORMAL, CAMERASPACEPOSITION, "
          "CAMERASPACEREFLECTIONVECTOR."}},
        {"BumpMatrixNotAFloat", "<Stage><TextureStageState State=\"BumpEnvMat00\" Value=\"half\"/></Stage>",
         {"Error: Find: half; expected: float number."}},
        {"UnknownSamplerState", "<Stage><SamplerState State=\"Filter\" Value=\"Linear\"/></Stage>",
         {"Error: Find: Filter; expected: ADDRESSU, ADDRESSV, ADDRESSW, BORDERCOLOR, MAGFILTER, MAXANISOTROPY, "
          "MAXMIPLEVEL, MINFILTER, MIPFILTER, MIPMAPLODBIAS."}},
        {"SamplerAddressName", "<Stage><SamplerState State=\"AddressU\" Value=\"Repeat\"/></Stage>",
         {"Error: Find: Repeat; expected: BORDER, CLAMP, MIRROR, MIRRORONCE, WRAP."}},
        {"SamplerInteger", "<Stage><SamplerState State=\"MaxAnisotropy\" Value=\"many\"/></Stage>",
         {"Error: Find: many; expected: dec or hex number."}},
        {"StageTextureLiteral", "<Stage><Texture Value=\"0\"/></Stage>",
         {"Warning: Texture value is not a variable(\"0\")."}},
        {"UnknownRenderState", "<RenderState State=\"ScissorTestEnable\" Value=\"True\"/>",
         {"Error: Find: ScissorTestEnable; expected: " + RenderStateList() + "."}},
        {"BooleanAsNumber", "<RenderState State=\"AlphaBlendEnable\" Value=\"1\"/>",
         {"Error: Find: 1; expected: TRUE or FALSE."}},
        {"IntegerState", "<RenderState State=\"AlphaRef\" Value=\"half\"/>",
         {"Error: Find: half; expected: dec or hex number."}},
        {"FloatState", "<RenderState State=\"FogStart\" Value=\"near\"/>",
         {"Error: Find: near; expected: float number."}},
        {"KeywordState", "<RenderState State=\"CullMode\" Value=\"Back\"/>",
         {"Error: Find: Back; expected: CCW, CW, NONE."}},
        {"WorldTransform", "<Transform State=\"World\" Value=\"Variable:World\"/>",
         {std::string("Error: Find World; Expected: ") + kTransforms + "\n"}},
        {"TransformLiteral", "<Transform State=\"View\" Value=\"1\"/>",
         {"Transformation value must be variable\n"}},
        {"ConstantType", "<VertexShaderConstant Type=\"Float3\" Value=\"Variable:Color\"/>",
         {std::string("Error in VertexShaderConstant->Type: Find Float3; Expected ") + kConstantTypes + "\n"}},
        {"PixelConstantType", "<PixelShaderConstant Type=\"Vector\" Value=\"Variable:Color\"/>",
         {std::string("Error in PixelShaderConstant->Type: Find Vector; Expected ") + kConstantTypes + "\n"}},
        {"RegisterName", "<PixelShaderConstant Type=\"Float4\" Register=\"c5\" Value=\"Variable:Color\"/>",
         {"Error in PixelShaderConstant->Register: Find c5; Expected Integer\n"}},
        {"NegativeRegister", "<VertexShaderConstant Type=\"Float4\" Register=\"-5\" Value=\"Variable:Color\"/>",
         {"Error in VertexShaderConstant->Register: Find -5; Expected Integer\n"}},
        {"VectorWithoutParenthesis", "<VertexShaderConstant Type=\"Float4\" Value=\"1, 2, 3, 4\"/>",
         {"Error in VertexShaderConstant->Value: Find 1, 2, 3, 4; Expected variable or vector\n"}},
        {"VectorOfThree", "<PixelShaderConstant Type=\"Float4\" Value=\"(1, 2, 3)\"/>",
         {"Error in PixelShaderConstant->Value: Find (1, 2, 3); Expected variable or vector\n"}},
        {"NegativeArraySize", "<VertexShaderConstant Type=\"Float4Array\" ArraySize=\"-3\" Value=\"Variable:A\"/>",
         {"Error in VertexShaderConstant->ArraySize: Find -3; Expected Integer from 0 to 65535\n"}},
        {"HugeArraySize", "<PixelShaderConstant Type=\"MatrixArray4x3\" ArraySize=\"99999999999\" Value=\"Variable:A\"/>",
         {"Error in PixelShaderConstant->ArraySize: Find 99999999999; Expected Integer from 0 to 65535\n"}},
        {"MatchWithoutVariable", "<PixelShader><Match Value=\"Mode\" Equal=\"1\"/></PixelShader>",
         {"Expected variable in 'Value' attribute\n"}},
        {"MatchEqualNotANumber", "<PixelShader><Match Value=\"Variable:Mode\" Equal=\"one\"/></PixelShader>",
         {"Expected integer in 'Equal' attribute\n"}},
        {"MatchWithoutEqual", "<VertexShader><Match Value=\"Variable:Mode\"/></VertexShader>",
         {"Expected integer in 'Equal' attribute\n"}},
        {"UnknownVertexLink", "<VertexShader Link=\"Missing\"/>", {"Can't find link to vertex shader Missing\n"}},
        {"UnknownPixelLink", "<PixelShader Link=\"Missing\"/>", {"Can't find link to pixel shader Missing\n"}},
        {"NamedElementWithoutCode", "<PixelShader Name=\"P\"/><VertexShader Link=\"P\"/>",
         {"Can't find link to vertex shader P\n"}},
        {"RegisterWithoutSemantics", Declaration("<Register Type=\"Float3\" Number=\"0\"/>"),
         {"Error in Declaration->Stream->Register->Semantics: empty value\n"}},
        {"RegisterNumberMinusOne", Declaration("<Register Type=\"Float3\" Number=\"-1\" Semantics=\"Position\"/>"),
         {"Error in Declaration->Stream->Register->Number: Find -1; Expected Integer\n"}},
        {"RegisterNumberText", Declaration("<Register Type=\"Float3\" Number=\"v0\" Semantics=\"Position\"/>"),
         {"Error in Declaration->Stream->Register->Number: Find v0; Expected Integer\n"}},
        {"DeclarationType", Declaration("<Register Type=\"Float5\" Number=\"0\" Semantics=\"Position\"/>"),
         {std::string("Error in Declaration->Stream->Register->Type: Find Float5; Expected one of: ") +
          kDeclarationTypes + "\n"}},
        {"TypeAndSemantic", Declaration("<Register Type=\"Half2\" Number=\"1\" Semantics=\"UV\"/>"),
         {std::string("Error in Declaration->Stream->Register->Type: Find Half2; Expected one of: ") +
              kDeclarationTypes + "\n",
          std::string("Error in Declaration->Stream->Register->Semantic: Find UV; Expected one of: ") + kSemantics +
              "\n"}},
        {"NinthStage",
         "<Stage/><Stage/><Stage/><Stage/><Stage/><Stage/><Stage/><Stage/>"
         "<Stage><TextureStageState State=\"ColorOp\" Value=\"Modulate\"/></Stage><Stage/>",
         {"Error: Stage 8: a pass has only 8 texture stages (0 to 7)\n",
          "Error: Stage 9: a pass has only 8 texture stages (0 to 7)\n"}},
        // Missing attributes read as empty text and are reported as unusable
        // values.
        {"RenderStateWithoutAttributes", "<RenderState/>", {"Error: Find: ; expected: " + RenderStateList() + "."}},
        {"RenderStateWithoutValue", "<RenderState State=\"ZEnable\"/>", {"Error: Find: ; expected: FALSE, TRUE, USEW."}},
        {"StageStateWithoutValue", "<Stage><TextureStageState State=\"TexCoordIndex\"/></Stage>",
         {"Error: Find: ; expected: Dec or Hex number or CAMERASPACENORMAL, CAMERASPACEPOSITION, "
          "CAMERASPACEREFLECTIONVECTOR."}},
        {"StageTextureWithoutValue", "<Stage><Texture/></Stage>", {"Warning: Texture value is not a variable(\"\")."}},
        {"TransformWithoutValue", "<Transform State=\"Projection\"/>", {"Transformation value must be variable\n"}},
        {"TransformWithoutState", "<Transform Value=\"Variable:View\"/>",
         {std::string("Error: Find ; Expected: ") + kTransforms + "\n"}},
        {"ConstantWithoutType", "<VertexShaderConstant Value=\"(1, 2, 3, 4)\"/>",
         {std::string("Error in VertexShaderConstant->Type: Find ; Expected ") + kConstantTypes + "\n"}},
        {"ConstantWithoutValue", "<PixelShaderConstant Type=\"Matrix\"/>",
         {"Error in PixelShaderConstant->Value: Find ; Expected variable or vector\n"}},
        {"RegisterWithoutNumber", Declaration("<Register Type=\"Float3\" Semantics=\"Normal\"/>"),
         {"Error in Declaration->Stream->Register->Number: Find ; Expected Integer\n"}},
        {"RegisterWithoutType", Declaration("<Register Number=\"2\" Semantics=\"Normal\"/>"),
         {std::string("Error in Declaration->Stream->Register->Type: Find ; Expected one of: ") + kDeclarationTypes +
          "\n"}},
        {"AttributeNamesAreExact", "<RenderState state=\"ZEnable\" value=\"True\"/>",
         {"Error: Find: ; expected: " + RenderStateList() + "."}},
    };
}

// Empty on purpose: it only ties the parameter type to the suite, and each test compiles its own
// effect without shared state.
class CompilerMessages : public ::testing::TestWithParam<MessageCase>
{
};

TEST_P(CompilerMessages, AreWordedExactlyAndLeaveTheElementOut)
{
    CompileResult r = CompileEffect(OnePass(GetParam().strPassBody));
    // A faulty element doesn't fail the compile. The result alone therefore doesn't tell whether a
    // description was free of faults; the messages do.
    EXPECT_TRUE(r.bResult);
    // Compares the number, the order and every character of the messages, so an extra message
    // fails the case as surely as a missing one, and so does a different ending.
    EXPECT_EQ(GetParam().Messages, r.messages);
    // The faulty element is left out; the technique and its pass remain.
    ASSERT_EQ(1, r.effect.GetTechniqueCount());
    // Asserted like the technique count above, because the next line indexes technique 0 and pass
    // 0.
    ASSERT_EQ(1, r.effect.GetTechnique(0).GetPassCount());
    const Pass& pass = r.effect.GetTechnique(0).GetPass(0);
    // All nine lists are checked for every case, not just the one the element belongs to, so an
    // element that lands in the wrong list is noticed too. For NinthStage this shows that the
    // ColorOp of stage 8 isn't kept.
    EXPECT_TRUE(pass.GetRenderStates().empty());
    EXPECT_TRUE(pass.GetTextureStageStates().empty());
    EXPECT_TRUE(pass.GetSamplerStates().empty());
    EXPECT_TRUE(pass.GetTextures().empty());
    EXPECT_TRUE(pass.GetTransforms().empty());
    EXPECT_TRUE(pass.GetVertexShaderConstants().empty());
    EXPECT_TRUE(pass.GetPixelShaderConstants().empty());
    // A shader with a faulty Match or an unknown Link leaves no entry at all, and neither do the
    // shaders of the Declaration cases.
    EXPECT_TRUE(pass.GetVertexShaders().empty());
    EXPECT_TRUE(pass.GetPixelShaders().empty());
}

// The last argument turns szName into the end of the test's name, as in
// Descriptions/CompilerMessages.AreWordedExactlyAndLeaveTheElementOut/NinthStage. GoogleTest needs
// these names to be unique and made of letters, digits and underscores, so a new case must follow
// that.
INSTANTIATE_TEST_SUITE_P(Descriptions, CompilerMessages, ::testing::ValuesIn(MessageCases()),
                         [](const auto& info) { return std::string(info.param.szName); });

// Puts a fault in each of two techniques, with a valid state after the first fault, to show that
// reading goes on within the pass and into the next technique.
TEST(CompilerMessagesOrder, MessagesFollowTheDocumentAndReadingGoesOn)
{
    CompileResult r = CompileEffect(
        "<Effect><Name>Order</Name>"
        "<Technique><Pass><RenderState State=\"Nope\" Value=\"1\"/><RenderState State=\"ZEnable\" Value=\"False\"/>"
        "</Pass></Technique>"
        "<Technique><Pass><Transform State=\"View\" Value=\"1\"/></Pass></Technique></Effect>");
    ASSERT_EQ(2u, r.messages.size());
    // Compares only the beginning, since find returns 0 for a match at the start. The full list of
    // names after it is covered by the table.
    EXPECT_EQ(0u, r.messages[0].find("Error: Find: Nope;"));
    EXPECT_EQ("Transformation value must be variable\n", r.messages[1]);
    ASSERT_EQ(2, r.effect.GetTechniqueCount());
    // One of the two states remains: the valid ZEnable that follows the faulty one. It also shows
    // that ZEnable and False are accepted although the lists spell them ZENABLE and FALSE.
    EXPECT_EQ(1u, r.effect.GetTechnique(0).GetPass(0).GetRenderStates().size());
}

TEST(CompilerMessagesLimits, LongQuotedTextsComeOutEmptyLikeAnyOverlongMessage)
{
    // The message quotes the name, so 5000 characters make it longer than a message may be. The
    // exact limit isn't tested here.
    std::string longName(5000, 'Q');
    CompileResult r = CompileEffect(OnePass("<RenderState State=\"" + longName + "\" Value=\"1\"/>"));
    ASSERT_EQ(1u, r.messages.size());
    // The message is still counted but its text is lost, and it isn't cut to a shorter one. An
    // empty entry in the list therefore still stands for a fault.
    EXPECT_EQ("", r.messages[0]);
}
}
