// Shader code: HLSL compiled behind a prologue that declares the pass's
// constants and samplers, or assembly; the device objects made from it; and
// compiler errors turned into a report with the failing source lines.
#include "Engine/EffectLoader.h"

#include "Engine/DXError.h"
#include "Engine/FormatString.h"
#include "Engine/RenderStateManager.h"
#include "Engine/TextTools.h"

#include <d3dx9shader.h>

#include <cstring>

#include <tinyxml.h>

namespace
{
// The HLSL declaration of one constant.
std::string DeclareConstant(const ShaderConstantDeclaration& d)
{
    // The type is compared in upper case, so its spelling in the text may vary in case. A type
    // that matches none of the names below is declared as a single float4.
    std::string type = ToUpperAscii(d.strType);
    const char* hlsl = "float4";
    int64_t count = 1;
    if (type == "MATRIX")
        hlsl = "float4x4";
    else if (type == "MATRIXARRAY")
    {
        hlsl = "float4x4";
        count = d.iCount;
    }
    else if (type == "MATRIXARRAY4X3")
    {
        hlsl = "float4x3";
        // ReadShaderConstant stored registers here, three to a matrix: a count of 30 declares an
        // array of 10.
        count = d.iCount / 3;
    }
    else if (type == "FLOAT4ARRAY")
        count = d.iCount;

    std::string line = std::string(hlsl) + " " + d.strVariable;
    // Counts of 0 and 1 are written without brackets, since HLSL has no zero-length arrays. With
    // count 10 at register 20, a 4x3 array named Bones reads "float4x3 Bones[10] :
    // register(c20);".
    if (count > 1)
        line += "[" + std::to_string(count) + "]";
    return line + " : register(c" + std::to_string(static_cast<uint32_t>(d.iRegister)) + ");\n";
}

std::string BufferText(ID3DXBuffer* buffer)
{
    if (!buffer || !buffer->GetBufferPointer())
        return std::string();
    const char* text = static_cast<const char*>(buffer->GetBufferPointer());
    // Stops at the terminating zero or at the buffer size, whichever comes first, so the
    // terminator is left out and a buffer without one is not read past its end.
    return std::string(text, strnlen(text, buffer->GetBufferSize()));
}

// Compiles (HLSL) or assembles the code of a "Code" element. False with the
// formatted report when it fails; no code element text gives false and an
// empty report through *nothing.
bool BuildShader(const TiXmlElement* element, bool vertex, const std::string& source,
                 TComRef<ID3DXBuffer>* code, std::string* report)
{
    // Any other Type, or none, means assembly. Profile and Entry matter for HLSL only; the
    // assembler takes the version from the code itself.
    bool hlsl = element->Attribute("Type") &&
                ToUpperAscii(element->Attribute("Type")) == "HLSL";
    const char* profile = element->Attribute("Profile");
    if (!profile)
        profile = vertex ? "vs_2_0" : "ps_2_0";
    const char* entry = element->Attribute("Entry");
    if (!entry)
        entry = "main";

    ID3DXBuffer* compiled = nullptr;
    ID3DXBuffer* errors = nullptr;
    HRESULT hr = hlsl ? D3DXCompileShader(source.c_str(), static_cast<UINT>(source.size()), nullptr,
                                          nullptr, entry, profile, 0, &compiled, &errors, nullptr)
                      : D3DXAssembleShader(source.c_str(), static_cast<UINT>(source.size()), nullptr,
                                           nullptr, 0, &compiled, &errors);
    // Both buffers are handed to their owners before the result is tested, so the failure return
    // needs no cleanup of its own. The errors pointer stays usable below because errorBuffer lives
    // until the end of the function.
    TComRef<ID3DXBuffer> errorBuffer;
    errorBuffer.Attach(errors);
    code->Attach(compiled);
    // Messages are formatted only on failure; warnings from a successful compile are dropped.
    if (FAILED(hr) || !compiled || !compiled->GetBufferPointer())
    {
        *report = FormatCompilerErrors(BufferText(errors), source);
        return false;
    }
    return true;
}

// The text of the "Code" element; false when it has none.
bool GetCodeText(const TiXmlElement* element, std::string* code)
{
    // Only the first child counts: if a comment or an element stands before the text, the "Code"
    // element is treated as having none.
    const TiXmlNode* child = element->FirstChild();
    if (!child || !child->ToText() || !*child->Value())
        return false;
    *code = child->Value();
    return true;
}
}

std::string EffectLoader::BuildVertexShaderPrologue(const std::string& code) const
{
    std::string source;
    for (const ShaderConstantDeclaration& d : m_VertexConstants)
        source += DeclareConstant(d);
    return source + code;
}

std::string EffectLoader::BuildPixelShaderPrologue(const std::string& code) const
{
    std::string source;
    for (const StageTexture& t : m_StageTextures)
        source += "sampler " + t.strVariable + " : register(s" + std::to_string(t.iStage) + ");\n";
    source += "\n";
    for (const ShaderConstantDeclaration& d : m_PixelConstants)
        source += DeclareConstant(d);
    return source + "\n" + code;
}

// Failures are handled in two ways. Code that does not compile adds a message and returns, so
// reading goes on without this shader; a declaration or shader the device refuses adds a message
// and throws. The pass and the named shaders are changed only after both objects exist.
void EffectLoader::CompileVertexShaderCode(const TiXmlElement* element)
{
    std::string code;
    if (!GetCodeText(element, &code))
        return;
    bool hlsl = element->Attribute("Type") && ToUpperAscii(element->Attribute("Type")) == "HLSL";
    std::string source = hlsl ? BuildVertexShaderPrologue(code) : code;
    TComRef<ID3DXBuffer> compiled;
    std::string report;
    if (!BuildShader(element, true, source, &compiled, &report))
    {
        AddMessage(FormatString("Error in vertex shader: %s\n", report.c_str()));
        return;
    }

    IDirect3DDevice9* device = CRenderStateManager::Instance()->GetDevice();
    std::string effectName = m_pEffect->GetName();
    // Before any "Declaration" there are no vertex elements (not even the end
    // marker): refused like a declaration the device does not take.
    HRESULT hr = D3DERR_INVALIDCALL;
    TComRef<IDirect3DVertexDeclaration9> declaration;
    if (device && !m_VertexElements.empty())
    {
        IDirect3DVertexDeclaration9* p = nullptr;
        hr = device->CreateVertexDeclaration(m_VertexElements.data(), &p);
        declaration.Attach(p);
    }
    if (FAILED(hr) || !declaration.Get())
    {
        // A call may also count as failed because it returned no object despite a success code;
        // the message then names D3DERR_INVALIDCALL instead of a success value.
        AddMessage(FormatString("Effect %s: Failed to create vertex declaration: %s\n", effectName.c_str(),
                                DXErrorName(FAILED(hr) ? hr : D3DERR_INVALIDCALL)));
        throw ErrorVertexShaderLoading("vertex declaration refused");
    }
    TComRef<IDirect3DVertexShader9> shader;
    {
        IDirect3DVertexShader9* p = nullptr;
        // The device needs no second null test: without one, hr kept its initial failure value and
        // the declaration check above has already thrown.
        hr = device->CreateVertexShader(static_cast<const DWORD*>(compiled.Get()->GetBufferPointer()), &p);
        shader.Attach(p);
    }
    if (FAILED(hr) || !shader.Get())
    {
        AddMessage(FormatString("Effect %s: Failed to create vertex shader: %s\n", effectName.c_str(),
                                DXErrorName(FAILED(hr) ? hr : D3DERR_INVALIDCALL)));
        throw ErrorVertexShaderLoading("vertex shader refused");
    }

    // Uses the "Match" state as read so far; a "Match" that follows this "Code" element comes too
    // late for the shader added here.
    uint32_t match = 0;
    EffectVariablePtr selector = ResolveSelector(&match);
    m_Pass.AddVertexShader(shader.Get(), declaration.Get(), match, selector);
    m_Pass.SetVertexComponents(m_SemanticTexts);
    // The name makes the shader available to later "Link" attributes, together with the
    // declaration and semantics it was built with. A repeated name replaces the earlier entry,
    // while passes already filled are not touched here.
    if (!m_strShaderName.empty())
        m_NamedVertexShaders[m_strShaderName] = {shader, m_SemanticTexts, declaration};
}

// Follows the same course as the vertex side, without a declaration: compile errors are reported
// and skipped, a refused shader throws. The samplers come from the stage textures recorded up to
// this point, so those have to be read before the code.
void EffectLoader::CompilePixelShaderCode(const TiXmlElement* element)
{
    std::string code;
    if (!GetCodeText(element, &code))
        return;
    bool hlsl = element->Attribute("Type") && ToUpperAscii(element->Attribute("Type")) == "HLSL";
    std::string source = hlsl ? BuildPixelShaderPrologue(code) : code;
    TComRef<ID3DXBuffer> compiled;
    std::string report;
    if (!BuildShader(element, false, source, &compiled, &report))
    {
        AddMessage(FormatString("Error in pixel shader: \n%s\n", report.c_str()));
        return;
    }

    IDirect3DDevice9* device = CRenderStateManager::Instance()->GetDevice();
    // Starts as a failure so that a missing device takes the same report and throw as a refused
    // shader.
    HRESULT hr = D3DERR_INVALIDCALL;
    TComRef<IDirect3DPixelShader9> shader;
    if (device)
    {
        IDirect3DPixelShader9* p = nullptr;
        hr = device->CreatePixelShader(static_cast<const DWORD*>(compiled.Get()->GetBufferPointer()), &p);
        shader.Attach(p);
    }
    if (FAILED(hr) || !shader.Get())
    {
        AddMessage(FormatString("Effect %s: Failed to create pixel shader: %s\n", m_pEffect->GetName().c_str(),
                                DXErrorName(FAILED(hr) ? hr : D3DERR_INVALIDCALL)));
        throw ErrorPixelShaderLoading("pixel shader refused");
    }

    uint32_t match = 0;
    EffectVariablePtr selector = ResolveSelector(&match);
    m_Pass.AddPixelShader(shader.Get(), match, selector);
    if (!m_strShaderName.empty())
        m_NamedPixelShaders[m_strShaderName] = shader;
}

// Keeps just those compiler lines that carry a position and puts the source line and a caret under
// each. The source must be exactly the text that was compiled, prologue included, or the quoted
// lines will not fit the numbers.
std::string FormatCompilerErrors(const std::string& errors, const std::string& source)
{
    // Source lines, split at line feeds.
    std::vector<std::string> sourceLines;
    for (size_t start = 0;;)
    {
        size_t end = source.find('\n', start);
        sourceLines.push_back(source.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }

    std::string report;
    size_t start = 0;
    // Both line-end characters separate, so a CR LF pair yields an empty piece between them; it
    // has no position and is dropped. The loop ends because start moves to size + 1 after the last
    // piece.
    while (start <= errors.size())
    {
        size_t end = errors.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = errors.size();
        std::string line = errors.substr(start, end - start);
        start = end + 1;

        // The line as a whole must read ".*\((\d+),(\d+)\):.*"; the greedy
        // lead makes the last such position the one that counts. Scanned by
        // hand: compiler output is not bounded.
        bool found = false;
        uint64_t lineNumber = 0, column = 0;
        for (size_t open = line.rfind('('); open != std::string::npos && !found;
             open = open ? line.rfind('(', open - 1) : std::string::npos)
        {
            size_t i = open + 1;
            uint64_t l = 0, c = 0;
            size_t digits = 0;
            // Digits stop being added once the value reaches UINT32_MAX, so a very long number
            // stays within 64 bits yet is still far too large to pass as a real line.
            for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i, ++digits)
                l = l < UINT32_MAX ? l * 10 + (line[i] - '0') : l;
            if (!digits || i >= line.size() || line[i] != ',')
                continue;
            digits = 0;
            for (++i; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i, ++digits)
                c = c < UINT32_MAX ? c * 10 + (line[i] - '0') : c;
            if (!digits || i + 1 >= line.size() || line[i] != ')' || line[i + 1] != ':')
                continue;
            found = true;
            lineNumber = l;
            column = c;
        }
        if (!found)
            continue;

        report += line + "\n";
        // A position outside the source has no line to show.
        if (lineNumber < 1 || lineNumber > sourceLines.size())
            continue;
        std::string text = sourceLines[lineNumber - 1];
        std::string cleaned;
        // The source was split at line feeds only, so lines from CR LF text still end in a
        // carriage return, which would disturb the report and count towards the caret limit.
        for (char ch : text)
            if (ch != '\r')
                cleaned += ch;
        report += cleaned + "\n";
        // The caret goes no further than just past the end of the line.
        size_t blanks = column < cleaned.size() ? static_cast<size_t>(column) : cleaned.size();
        report += std::string(blanks, ' ') + "^\n";
    }
    return report;
}
