// The shader side of a pass: shader constants with their register
// allocation, shader elements with "Match" and "Link", and vertex
// declarations. Compiling the code is in ShaderCode.cpp.
#include "Engine/EffectLoader.h"

#include "Engine/FormatString.h"
#include "ElementNames.h"

#include <climits>

#include <tinyxml.h>

namespace
{
// Saturates instead of wrapping. ReadShaderConstant adds register and size in 64 bits, and a sum
// above INT32_MAX becomes INT32_MAX rather than turning into a negative register.
int32_t ClampToInt32(int64_t v)
{
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}
}

void EffectLoader::ReadVertexShaderConstant(const TiXmlElement* element)
{
    ReadShaderConstant(element, true);
}

void EffectLoader::ReadPixelShaderConstant(const TiXmlElement* element)
{
    ReadShaderConstant(element, false);
}

// Type and array size are checked before the register counter is touched, so a constant refused
// for either leaves the next automatic register unchanged. The value then decides the route: a
// variable reference is bound to the technique's shared variable and recorded for the HLSL
// prologue, while a literal vector goes straight to the pass.
void EffectLoader::ReadShaderConstant(const TiXmlElement* element, bool vertex)
{
    const char* prefix = vertex ? "Error in VertexShaderConstant->" : "Error in PixelShaderConstant->";
    // Held by reference, so the assignments below advance the member itself. Vertex and pixel
    // constants live in separate register files, hence one counter for each stage.
    int32_t& counter = vertex ? m_iNextVertexRegister : m_iNextPixelRegister;
    std::vector<ShaderConstantDeclaration>& declarations = vertex ? m_VertexConstants : m_PixelConstants;

    std::string registerText = GetAttributeText(element, "Register");
    std::string typeText = GetAttributeText(element, "Type");
    std::string valueText = GetAttributeText(element, "Value");
    std::string arraySizeText = GetAttributeText(element, "ArraySize");

    std::string expected;
    ShaderConstantKind kind = ParseConstantType(typeText, &expected);
    // ParseConstantType reports a bad type by filling the expected text, so kind is used only when
    // that text stays empty.
    if (!expected.empty())
    {
        AddMessage(FormatString("%sType: Find %s; Expected %s\n", prefix, typeText.c_str(), expected.c_str()));
        return;
    }

    // A count the registers cannot hold would carry the allocation (and the
    // array capacity) out of range.
    int32_t count = element->Attribute("ArraySize") ? ScanDecimalCount(arraySizeText) : 1;
    if (count < 0 || count > kMaxArraySize)
    {
        AddMessage(FormatString("%sArraySize: Find %s; Expected Integer from 0 to %i\n", prefix,
                                arraySizeText.c_str(), kMaxArraySize));
        return;
    }

    // Without a Register attribute the constant continues at the counter; with one, the counter
    // restarts there. A Matrix at Register 10 takes c10 to c13, so a following constant without
    // the attribute starts at c14.
    int32_t reg = counter;
    if (element->Attribute("Register"))
    {
        int32_t value = -1;
        reg = ScanInteger(registerText, &value) && value >= 0 ? value : -1;
        counter = reg;
    }
    // A 4x3 matrix takes three registers, and count itself is changed here: ArraySize 10 becomes
    // 30 in the binding, the capacity and the recorded declaration. DeclareConstant divides by
    // three again, so the two places must change together. For 4x4 kinds count stays in matrices
    // and only size is multiplied by four.
    if (kind == MatrixArray4x3)
        count *= 3;
    int64_t size = (kind == Matrix || kind == MatrixArray) ? int64_t(count) * 4 : count;
    counter = ClampToInt32(int64_t(reg) + size);
    if (reg < 0)
    {
        AddMessage(FormatString("%sRegister: Find %s; Expected Integer\n", prefix, registerText.c_str()));
        return;
    }

    std::string name;
    if (IsVariableReference(valueText, &name))
    {
        // Params names all four components at once, then ParamX to ParamW replace single ones:
        // Params "tint" with ParamW "alpha" gives tint, tint, tint, alpha.
        std::string components[4];
        if (element->Attribute("Params"))
            for (std::string& c : components)
                c = GetAttributeText(element, "Params");
        static const char* const kComponentAttributes[4] = {"ParamX", "ParamY", "ParamZ", "ParamW"};
        for (int i = 0; i < 4; ++i)
            if (element->Attribute(kComponentAttributes[i]))
                components[i] = GetAttributeText(element, kComponentAttributes[i]);

        // Has to run before GetVariable. RegisterVariableUse stores the component names only when
        // it creates the entry, and GetVariable would create one without names. For the same
        // reason a variable registered earlier keeps its first names.
        m_Technique.RegisterVariableUse(name, m_iPassCount, components[0], components[1], components[2],
                                        components[3]);
        EffectVariablePtr variable = m_Technique.GetVariable(name);
        variable->SetCapacity(static_cast<uint32_t>(count));
        if (kind == MatrixArray)
            variable->SetMatrixArray(nullptr, 0);
        else if (kind == MatrixArray4x3 || kind == Float4Array)
            variable->SetVectorArray(nullptr, 0);

        Pass::ConstantBinding binding = {static_cast<uint32_t>(reg), kind, variable, count};
        if (vertex)
            m_Pass.AddVertexShaderConstant(binding);
        else
            m_Pass.AddPixelShaderConstant(binding);
        // The prologue builders turn these records into HLSL declarations, so a constant must be
        // read before the code that uses its name. A literal value leaves no record and so gets no
        // declared name.
        declarations.push_back({reg, typeText, name, count});
        return;
    }

    // The literal is parsed into a local that is not entered in the technique, so it cannot be
    // looked up or set by name later.
    EffectVariable value("", "");
    if (ParseVectorValue(valueText, &value))
    {
        if (vertex)
            m_Pass.AddVertexShaderConstant(static_cast<uint32_t>(reg), kind, value);
        else
            m_Pass.AddPixelShaderConstant(static_cast<uint32_t>(reg), kind, value);
        return;
    }
    AddMessage(FormatString("%sValue: Find %s; Expected variable or vector\n", prefix, valueText.c_str()));
}

void EffectLoader::ReadVertexShader(const TiXmlElement* element)
{
    ReadShaderElement(element, true);
}

void EffectLoader::ReadPixelShader(const TiXmlElement* element)
{
    ReadShaderElement(element, false);
}

// Children are handled in document order, and "Code" creates its shader and adds it to the pass at
// once. The "Declaration" and "Match" meant for it must therefore stand before it. The match state
// is reset for each shader element; the vertex elements are not cleared here.
void EffectLoader::ReadShaderElement(const TiXmlElement* element, bool vertex)
{
    m_strMatchName.clear();
    m_uMatchValue = 0;
    m_iMatchDefault = -1;
    m_strShaderName = GetAttributeText(element, "Name");

    for (const TiXmlElement* e = element->FirstChildElement(); e; e = e->NextSiblingElement())
    {
        if (vertex && IsElement(e, "Declaration"))
            ReadDeclaration(e);
        else if (IsElement(e, "Code"))
        {
            if (vertex)
                CompileVertexShaderCode(e);
            else
                CompilePixelShaderCode(e);
        }
        else if (IsElement(e, "Match"))
            ReadMatch(e);
    }

    // Links are resolved after the children, so a "Match" at any position inside the element
    // applies to the linked shader.
    if (!element->Attribute("Link"))
        return;
    std::string link = GetAttributeText(element, "Link");
    if (vertex)
    {
        // The compile methods enter a named shader once the device has created it, so the shader
        // linked to has to come earlier in the text. The vertex link also brings the declaration
        // and semantics stored with that shader, not those of the linking element.
        auto it = m_NamedVertexShaders.find(link);
        if (it == m_NamedVertexShaders.end())
        {
            AddMessage(FormatString("Can't find link to vertex shader %s\n", link.c_str()));
            return;
        }
        uint32_t match = 0;
        EffectVariablePtr selector = ResolveSelector(&match);
        m_Pass.AddVertexShader(it->second.Shader.Get(), it->second.Declaration.Get(), match, selector);
        m_Pass.SetVertexComponents(it->second.Semantics);
    }
    else
    {
        auto it = m_NamedPixelShaders.find(link);
        if (it == m_NamedPixelShaders.end())
        {
            AddMessage(FormatString("Can't find link to pixel shader %s\n", link.c_str()));
            return;
        }
        uint32_t match = 0;
        EffectVariablePtr selector = ResolveSelector(&match);
        m_Pass.AddPixelShader(it->second.Get(), match, selector);
    }
}

// Turns the state left by ReadMatch into what the pass needs. Without a match name the result is a
// null selector and 0. With Equal 2 and Default 0, the variable is marked as used in this pass, is
// given the DWORD 0, and is returned with match 2.
EffectVariablePtr EffectLoader::ResolveSelector(uint32_t* match)
{
    *match = 0;
    if (m_strMatchName.empty())
        return nullptr;
    m_Technique.RegisterVariableUse(m_strMatchName, m_iPassCount, "", "", "", "");
    EffectVariablePtr selector = m_Technique.GetVariable(m_strMatchName);
    if (m_iMatchDefault >= 0)
        selector->SetDword(static_cast<DWORD>(m_iMatchDefault));  // only untyped or DWORD variables take it
    *match = m_uMatchValue;
    return selector;
}

void EffectLoader::ReadMatch(const TiXmlElement* element)
{
    std::string name;
    if (!IsVariableReference(GetAttributeText(element, "Value"), &name))
    {
        AddMessage("Expected variable in 'Value' attribute\n");
        return;
    }
    m_strMatchName = name;
    uint32_t equal = 0;
    if (!element->Attribute("Equal") || !ScanUnsigned(GetAttributeText(element, "Equal"), &equal))
    {
        AddMessage("Expected integer in 'Equal' attribute\n");
        return;
    }
    m_uMatchValue = equal;
    int32_t value = -1;
    // -1 stands for no default, and ResolveSelector skips negative values, so a missing,
    // unreadable or negative Default leaves the variable's value alone.
    m_iMatchDefault = element->Attribute("Default") && ScanInteger(GetAttributeText(element, "Default"), &value)
                          ? value
                          : -1;
}

// The usage counters are cleared per declaration, not per stream, so usage indices run on across
// streams: a texture coordinate in stream 0 gets index 0 and the next one, in stream 1, gets index
// 1.
void EffectLoader::ReadDeclaration(const TiXmlElement* element)
{
    m_uStreamIndex = 0;
    m_VertexElements.clear();
    m_SemanticTexts.clear();
    m_UsageCounters.clear();
    for (const TiXmlElement* e = element->FirstChildElement(); e; e = e->NextSiblingElement())
        if (IsElement(e, "Stream"))
            ReadStream(e);
    // Direct3D takes the element array without a length and finds its end by this marker, so it
    // must be the last entry.
    const D3DVERTEXELEMENT9 end = D3DDECL_END();
    m_VertexElements.push_back(end);
}

void EffectLoader::ReadStream(const TiXmlElement* element)
{
    // Offsets are counted from the start of each stream, while the stream index goes up for each
    // "Stream" element, even one without registers.
    m_uStreamOffset = 0;
    for (const TiXmlElement* e = element->FirstChildElement(); e; e = e->NextSiblingElement())
        if (IsElement(e, "Register"))
            ReadStreamRegister(e);
    ++m_uStreamIndex;
}

void EffectLoader::ReadStreamRegister(const TiXmlElement* element)
{
    std::string semanticsText = GetAttributeText(element, "Semantics");
    if (semanticsText.empty())
    {
        AddMessage("Error in Declaration->Stream->Register->Semantics: empty value\n");
        return;
    }
    std::string numberText = GetAttributeText(element, "Number");
    int32_t number = -1;
    if (!ScanInteger(numberText, &number) || number == -1)
    {
        AddMessage(FormatString("Error in Declaration->Stream->Register->Number: Find %s; Expected Integer\n",
                                numberText.c_str()));
        return;
    }

    std::string typeText = GetAttributeText(element, "Type");
    std::string typeExpected, semanticExpected;
    DWORD type = LookupDeclarationType(typeText, &typeExpected);
    DWORD semantic = LookupSemantic(semanticsText, &semanticExpected);
    uint32_t usageIndex = m_UsageCounters[semantic]++;

    if (!typeExpected.empty())
        AddMessage(FormatString("Error in Declaration->Stream->Register->Type: Find %s; Expected one of: %s\n",
                                typeText.c_str(), typeExpected.c_str()));
    if (!semanticExpected.empty())
        AddMessage(FormatString("Error in Declaration->Stream->Register->Semantic: Find %s; Expected one of: %s\n",
                                semanticsText.c_str(), semanticExpected.c_str()));
    if (typeExpected.empty() && semanticExpected.empty())
    {
        D3DVERTEXELEMENT9 e = {};
        e.Stream = m_uStreamIndex;
        e.Offset = m_uStreamOffset;
        e.Type = static_cast<BYTE>(type);
        e.Method = D3DDECLMETHOD_DEFAULT;
        e.Usage = static_cast<BYTE>(semantic);
        e.UsageIndex = static_cast<BYTE>(usageIndex);
        m_VertexElements.push_back(e);
        // Elements are packed in document order without gaps: three floats, then two floats, then
        // another element give offsets 0, 12 and 20.
        m_uStreamOffset = static_cast<uint16_t>(m_uStreamOffset + DeclarationTypeSize(type));
    }
    m_SemanticTexts.push_back(semanticsText);
}
