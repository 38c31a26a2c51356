#pragma once
// The effect compiler: one effect description (XML) into the techniques,
// passes, bindings and condition list of an Effect, with a message for
// everything it had to leave out. A loader serves one text: construct a
// fresh one for each, load, then read GetMessages().
//
// Effect files may come from disk folders, so every text is outside input:
// a missing attribute, an unknown name or a bad number gives a message and
// the element is left out; nothing here stops a load or writes out of range.
//
// Main thread only (shaders are created on the render-state manager's
// device). The name tables are built once, on first use.

#include "Engine/Effect.h"

#include <d3d9.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

class TiXmlDocument;
class TiXmlElement;

// A constant of the pass as the HLSL prologue declares it.
struct ShaderConstantDeclaration
{
    int32_t iRegister;
    std::string strType;      // the "Type" text as written
    std::string strVariable;  // the bound variable's name
    int32_t iCount;           // "ArraySize", times 3 for MatrixArray4x3
};

// A stage texture of the pass: the pixel-shader prologue declares a sampler
// for it.
struct StageTexture
{
    int32_t iStage;
    std::string strVariable;
};

// A vertex shader registered under its "Name" for later "Link"s.
struct NamedVertexShader
{
    TComRef<IDirect3DVertexShader9> Shader;
    std::vector<std::string> Semantics;  // the semantic texts of its declaration
    TComRef<IDirect3DVertexDeclaration9> Declaration;
};

// Raised when the device refuses a declaration or a shader: the technique
// being read is dropped (its message was written before).
struct ErrorShaderLoading : std::runtime_error
{
    using std::runtime_error::runtime_error;
};
struct ErrorVertexShaderLoading : ErrorShaderLoading
{
    using ErrorShaderLoading::ErrorShaderLoading;
};
struct ErrorPixelShaderLoading : ErrorShaderLoading
{
    using ErrorShaderLoading::ErrorShaderLoading;
};

class EffectLoader
{
public:
    // Texture stages 0 to 7 exist; a later "Stage" of a pass is refused.
    static constexpr int kMaxStages = 8;
    // The largest "ArraySize" a shader constant may declare.
    static constexpr int kMaxArraySize = 65535;
    // TinyXML reads nested elements recursively: a text nested deeper than
    // this is refused before it is parsed, so that no description can
    // exhaust the stack.
    static constexpr size_t kMaxXmlDepth = 256;

    EffectLoader() = default;
    EffectLoader(const EffectLoader&) = delete;
    EffectLoader& operator=(const EffectLoader&) = delete;

    // Compiles length bytes of text (no terminator needed) into the effect.
    // True when the text held a top-level "Effect" element; XML syntax
    // errors are not reported.
    bool LoadFromMemory(const char* text, size_t length, Effect* effect);
    // The same for a disk file; true when it loaded and held an "Effect".
    bool LoadFromFile(const char* path, Effect* effect);
    // A text whose root element holds condition "Texture" children: they
    // are appended to the effect's condition list.
    void LoadCondition(const char* text, Effect* effect);
    // A text whose root element's content becomes the effect name.
    void LoadName(const char* text, Effect* effect);

    const std::vector<std::string>& GetMessages() const { return m_Messages; }
    void AddMessage(const std::string& message) { m_Messages.push_back(message); }

    // ---- readers, one per element -------------------------------------
    // The effect the readers fill.
    void SetEffect(Effect* effect) { m_pEffect = effect; }
    // Clears the messages and reads every top-level "Effect".
    bool ReadDocument(const TiXmlDocument* document);
    bool ReadDocumentInto(const TiXmlDocument* document, Effect* effect);
    void ReadEffect(const TiXmlElement* element);
    void ReadCondition(const TiXmlElement* element);
    void ReadConditionTexture(const TiXmlElement* element);
    void ReadTechnique(const TiXmlElement* element);
    void ReadPass(const TiXmlElement* element);
    void ReadStage(const TiXmlElement* element, int stage);
    void ReadTextureStageState(const TiXmlElement* element, int stage);
    void ReadSamplerState(const TiXmlElement* element, int stage);
    template <class TStateType, class TLookup, class TParse, class TAdd>
    void ReadState(const TiXmlElement* element, TLookup lookup, TParse parse, TAdd add);
    void ReadStageTexture(const TiXmlElement* element, int stage);
    void ReadRenderState(const TiXmlElement* element);
    void ReadTransform(const TiXmlElement* element);

    // ---- shaders ----------------------------------------------------------
    void ReadVertexShaderConstant(const TiXmlElement* element);
    void ReadPixelShaderConstant(const TiXmlElement* element);
    void ReadVertexShader(const TiXmlElement* element);
    void ReadPixelShader(const TiXmlElement* element);
    void ReadMatch(const TiXmlElement* element);
    void ReadDeclaration(const TiXmlElement* element);
    void ReadStream(const TiXmlElement* element);
    void ReadStreamRegister(const TiXmlElement* element);
    void CompileVertexShaderCode(const TiXmlElement* element);
    void CompilePixelShaderCode(const TiXmlElement* element);
    // The full HLSL source: declarations of the pass's constants (and, for
    // pixel shaders, samplers of its stage textures) read so far, then the
    // code.
    std::string BuildVertexShaderPrologue(const std::string& code) const;
    std::string BuildPixelShaderPrologue(const std::string& code) const;

    // The technique and pass being built (for tests and diagnostics).
    const Technique& GetCurrentTechnique() const { return m_Technique; }
    const Pass& GetCurrentPass() const { return m_Pass; }
    const std::vector<D3DVERTEXELEMENT9>& GetVertexElements() const { return m_VertexElements; }
    const std::vector<std::string>& GetSemanticTexts() const { return m_SemanticTexts; }

private:
    bool ParseHeaderBlock(const char* text, const Effect* effect, TiXmlDocument* document);
    void ReadShaderConstant(const TiXmlElement* element, bool vertex);
    void ReadShaderElement(const TiXmlElement* element, bool vertex);
    // The selector variable and match value for a variant added now.
    EffectVariablePtr ResolveSelector(uint32_t* match);
    void AddPass();

    std::vector<std::string> m_Messages;
    Effect* m_pEffect = nullptr;
    Technique m_Technique;
    Pass m_Pass;
    int32_t m_iPassCount = 0;
    uint16_t m_uStreamIndex = 0;
    std::vector<D3DVERTEXELEMENT9> m_VertexElements;
    std::vector<std::string> m_SemanticTexts;
    std::map<DWORD, uint32_t> m_UsageCounters;
    uint16_t m_uStreamOffset = 0;
    std::string m_strShaderName;
    int32_t m_iNextVertexRegister = 0;
    int32_t m_iNextPixelRegister = 0;
    std::map<std::string, NamedVertexShader> m_NamedVertexShaders;
    std::map<std::string, TComRef<IDirect3DPixelShader9>> m_NamedPixelShaders;
    std::string m_strMatchName;
    uint32_t m_uMatchValue = 0;
    int32_t m_iMatchDefault = -1;
    std::vector<ShaderConstantDeclaration> m_VertexConstants;
    std::vector<ShaderConstantDeclaration> m_PixelConstants;
    std::vector<StageTexture> m_StageTextures;
};

// ---- text helpers and name tables ----------------------------------------

// Upper-case name to value, ordered by the bytes of the name.
typedef std::map<std::string, DWORD> NameTable;

// The text of an element: its first child when that is text (CDATA
// included), else empty.
std::string GetElementText(const TiXmlElement* element);
// An attribute's text; a missing attribute reads as empty.
std::string GetAttributeText(const TiXmlElement* element, const char* name);
// True when the value starts with "Variable:" (any case); the name receives
// the rest, possibly empty. Otherwise the name is left untouched.
bool IsVariableReference(const std::string& value, std::string* name);

// Looks the text up in upper case. When it is missing the expected text
// becomes every name of the table in byte order, joined by ", ", and the
// result is 0: a non-empty expected text after a call means failure.
DWORD LookupName(const NameTable& table, const std::string& text, std::string* expected);
DWORD LookupTextureStageStateName(const std::string& text, std::string* expected);
DWORD LookupSamplerStateName(const std::string& text, std::string* expected);
DWORD LookupRenderStateName(const std::string& text, std::string* expected);
DWORD LookupTransformName(const std::string& text, std::string* expected);
DWORD ParseTextureStageStateValue(DWORD state, const std::string& text, std::string* expected);
DWORD ParseSamplerStateValue(DWORD state, const std::string& text, std::string* expected);
DWORD ParseRenderStateValue(DWORD state, const std::string& text, std::string* expected);
DWORD LookupDeclarationType(const std::string& text, std::string* expected);
DWORD LookupSemantic(const std::string& text, std::string* expected);
// Bytes of a declaration type; 0 for other values.
UINT DeclarationTypeSize(DWORD type);
// Float4 with a non-empty expected text when the type is none of the five.
ShaderConstantKind ParseConstantType(const std::string& text, std::string* expected);
// "(%f, %f, %f, %f)" into the variable's vector; false unless four numbers
// were read.
bool ParseVectorValue(const std::string& text, EffectVariable* variable);

// The C conversions the description format is defined by, without their
// undefined cases: values that do not fit wrap to 32 bits (%i, %u) or
// saturate (the count).
bool ScanInteger(const std::string& text, int32_t* value);      // %i
bool ScanHexAfter0x(const std::string& text, uint32_t* value);  // "0x%x"
bool ScanUnsigned(const std::string& text, uint32_t* value);    // %u
bool ScanFloat(const std::string& text, float* value);          // %f
int32_t ScanDecimalCount(const std::string& text);              // atoi

// Parses the text unless its elements nest deeper than
// EffectLoader::kMaxXmlDepth; then the message says so and nothing is parsed.
bool ParseEffectXml(const std::string& text, TiXmlDocument* document, std::string* message);
// Whether no element of the text lies deeper than the limit (a scan that
// errs on the deep side: every unclosed start tag counts).
bool IsXmlNestingWithin(const std::string& text, size_t limit);
// The whole of a disk file; false when it cannot be read.
bool ReadDiskFile(const char* path, std::string* bytes);

// The compiler lines that name a position "(line,column):", each followed
// by that line of the source and a caret under the column.
std::string FormatCompilerErrors(const std::string& errors, const std::string& source);
