// The walk over an effect description: effect, condition, techniques,
// passes, stages, states, stage textures and transforms. The shader side of
// a pass is in ShaderBuilder.cpp.
#include "Engine/EffectLoader.h"

#include "Engine/FormatString.h"
#include "ElementNames.h"

#include <tinyxml.h>

// Builds an Effect from its XML description. The Load methods parse the text, then the Read
// methods follow the nesting of the elements, from effect to technique, pass and stage. One
// technique and one pass at a time are gathered in m_Technique and m_Pass, which are cleared
// before their children are read and copied to their owner after them, so an inner reader relies
// on its outer one having run first. A state that can't be understood is skipped with a message in
// m_Messages, and reading goes on with the next element.
bool EffectLoader::LoadFromMemory(const char* text, size_t length, Effect* effect)
{
    m_Messages.clear();
    if (!effect)
        return false;
    std::string copy = text && length ? std::string(text, length) : std::string();
    TiXmlDocument document;
    std::string message;
    if (!ParseEffectXml(copy, &document, &message))
    {
        AddMessage(message);
        return false;
    }
    return ReadDocumentInto(&document, effect);
}

bool EffectLoader::LoadFromFile(const char* path, Effect* effect)
{
    // Cleared before the first return, so a failed load doesn't show the messages of the load
    // before it.
    m_Messages.clear();
    std::string text;
    if (!effect || !ReadDiskFile(path, &text))
        return false;
    return LoadFromMemory(text.data(), text.size(), effect);
}

// Parses one header block of an effect text; a fault becomes a message.
bool EffectLoader::ParseHeaderBlock(const char* text, const Effect* effect, TiXmlDocument* document)
{
    m_Messages.clear();
    if (!text || !effect)
        return false;
    std::string message;
    if (ParseEffectXml(text, document, &message))
        return true;
    AddMessage(message);
    return false;
}

// The root element itself is taken as the condition, whatever its tag; a text without a root
// leaves the effect's condition alone.
void EffectLoader::LoadCondition(const char* text, Effect* effect)
{
    TiXmlDocument document;
    if (!ParseHeaderBlock(text, effect, &document))
        return;
    // ReadCondition writes through m_pEffect, so the target must be set before the call.
    m_pEffect = effect;
    if (const TiXmlElement* root = document.RootElement())
        ReadCondition(root);
}

// Writes straight to the effect given and leaves m_pEffect as it was. A root without text sets an
// empty name.
void EffectLoader::LoadName(const char* text, Effect* effect)
{
    TiXmlDocument document;
    if (!ParseHeaderBlock(text, effect, &document))
        return;
    if (const TiXmlElement* root = document.RootElement())
        effect->SetName(GetElementText(root));
}

bool EffectLoader::ReadDocumentInto(const TiXmlDocument* document, Effect* effect)
{
    m_pEffect = effect;
    return ReadDocument(document);
}

// Returns true once an Effect element was found at the top level, even if its techniques were
// dropped, so callers look at the messages as well. Several Effect elements are all read into the
// same target.
bool EffectLoader::ReadDocument(const TiXmlDocument* document)
{
    m_Messages.clear();
    if (!document || !m_pEffect)
        return false;
    bool found = false;
    for (const TiXmlElement* e = document->FirstChildElement(); e; e = e->NextSiblingElement())
        if (IsElement(e, "Effect"))
        {
            ReadEffect(e);
            found = true;
        }
    return found;
}

// Children are handled in document order. Name has to come before the techniques, because
// ReadTechnique copies the effect's name as it stands at that moment.
void EffectLoader::ReadEffect(const TiXmlElement* element)
{
    for (const TiXmlElement* e = element->FirstChildElement(); e; e = e->NextSiblingElement())
    {
        if (IsElement(e, "Name"))
            m_pEffect->SetName(GetElementText(e));
        else if (IsElement(e, "Condition"))
            ReadCondition(e);
        else if (IsElement(e, "Technique"))
            ReadTechnique(e);
    }
}

// The null checks matter because Effect::ReadMetaBlock calls this directly, with a null element
// when its block did not parse.
void EffectLoader::ReadCondition(const TiXmlElement* element)
{
    if (!element || !m_pEffect)
        return;
    for (const TiXmlElement* e = element->FirstChildElement(); e; e = e->NextSiblingElement())
        if (IsElement(e, "Texture"))
            ReadConditionTexture(e);
}

void EffectLoader::ReadConditionTexture(const TiXmlElement* element)
{
    m_pEffect->AddCondition(GetElementText(element).c_str(), GetAttributeText(element, "Type").c_str());
}

// The technique reaches the effect only by the last line. A Disabled child, wherever it stands,
// returns before that and so drops the whole technique.
void EffectLoader::ReadTechnique(const TiXmlElement* element)
{
    m_Technique.Clear();
    m_Technique.SetEffectName(m_pEffect->GetName().c_str());
    // Holds the index of the pass being read: 0 during the first pass, 1 after AddPass has run
    // once.
    m_iPassCount = 0;
    try
    {
        for (const TiXmlElement* e = element->FirstChildElement(); e; e = e->NextSiblingElement())
        {
            if (IsElement(e, "Name"))
                m_Technique.SetName(GetElementText(e));
            else if (IsElement(e, "Pass"))
                ReadPass(e);
            else if (IsElement(e, "Disabled"))
                return;
        }
    }
    catch (const ErrorShaderLoading&)
    {
        // The device refused a declaration or a shader; the message is
        // written, the technique is dropped.
        return;
    }
    m_pEffect->AddTechnique(m_Technique);
}

// Registers, constants and stage textures belong to a single pass, so they are reset here. A
// Disabled child returns before AddPass, and the next pass then takes the same index.
void EffectLoader::ReadPass(const TiXmlElement* element)
{
    m_Pass.Clear();
    m_VertexConstants.clear();
    m_PixelConstants.clear();
    m_StageTextures.clear();
    m_iNextVertexRegister = 0;
    m_iNextPixelRegister = 0;
    // A stage has no number of its own in the text: its index is its position among the Stage
    // elements of the pass.
    int stage = 0;
    for (const TiXmlElement* e = element->FirstChildElement(); e; e = e->NextSiblingElement())
    {
        if (IsElement(e, "Stage"))
        {
            if (stage < kMaxStages)
                ReadStage(e, stage);
            else
                AddMessage(FormatString("Error: Stage %i: a pass has only %i texture stages (0 to %i)\n",
                                        stage, kMaxStages, kMaxStages - 1));
            // Counted for refused stages too, so each message names the right position.
            ++stage;
        }
        else if (IsElement(e, "RenderState"))
            ReadRenderState(e);
        else if (IsElement(e, "Transform"))
            ReadTransform(e);
        else if (IsElement(e, "VertexShaderConstant"))
            ReadVertexShaderConstant(e);
        else if (IsElement(e, "PixelShaderConstant"))
            ReadPixelShaderConstant(e);
        else if (IsElement(e, "VertexShader"))
            ReadVertexShader(e);
        else if (IsElement(e, "PixelShader"))
            ReadPixelShader(e);
        else if (IsElement(e, "Disabled"))
            return;
    }
    AddPass();
}

// The index goes up only after the pass is added, so variable uses registered while reading carry
// the index of their own pass.
void EffectLoader::AddPass()
{
    m_Technique.AddPass(m_Pass);
    ++m_iPassCount;
}

// Unlike in a pass or technique, Disabled only ends the reading here: states and textures added
// before it stay in the pass.
void EffectLoader::ReadStage(const TiXmlElement* element, int stage)
{
    for (const TiXmlElement* e = element->FirstChildElement(); e; e = e->NextSiblingElement())
    {
        if (IsElement(e, "TextureStageState"))
            ReadTextureStageState(e, stage);
        else if (IsElement(e, "Texture"))
            ReadStageTexture(e, stage);
        else if (IsElement(e, "SamplerState"))
            ReadSamplerState(e, stage);
        else if (IsElement(e, "Disabled"))
            return;
    }
}

namespace
{
const char kStateMessage[] = "Error: Find: %s; expected: %s.";
}

// A render, texture-stage or sampler state: its name and value are looked up
// in the kind's tables; a value may also name a variable.
template <class TStateType, class TLookup, class TParse, class TAdd>
void EffectLoader::ReadState(const TiXmlElement* element, TLookup lookup, TParse parse, TAdd add)
{
    std::string stateText = GetAttributeText(element, "State");
    std::string valueText = GetAttributeText(element, "Value");
    std::string expected;
    DWORD state = lookup(stateText, &expected);
    // A non-empty list of expected names is the sign of failure. The returned number can't be,
    // since 0 is also a valid result.
    if (!expected.empty())
    {
        AddMessage(FormatString(kStateMessage, stateText.c_str(), expected.c_str()));
        return;
    }
    auto type = static_cast<TStateType>(state);
    std::string name;
    // Tested before parsing, because a text such as "Variable:Glow" would be refused by the value
    // tables.
    if (IsVariableReference(valueText, &name))
    {
        m_Technique.RegisterVariableUse(name, m_iPassCount, "", "", "", "");
        // With a variable the number is only a filler of 0; a literal value is passed with a null
        // variable instead.
        add(type, 0, m_Technique.GetVariable(name));
        return;
    }
    DWORD value = parse(state, valueText, &expected);
    if (!expected.empty())
    {
        AddMessage(FormatString(kStateMessage, valueText.c_str(), expected.c_str()));
        return;
    }
    add(type, value, nullptr);
}

// The lambda carries the stage index, which ReadState does not know; this lets all three kinds of
// state share one routine.
void EffectLoader::ReadTextureStageState(const TiXmlElement* element, int stage)
{
    ReadState<D3DTEXTURESTAGESTATETYPE>(
        element, LookupTextureStageStateName, ParseTextureStageStateValue,
        [&](D3DTEXTURESTAGESTATETYPE type, DWORD value, EffectVariablePtr variable) {
            m_Pass.AddTextureStageState(stage, type, value, variable);
        });
}

void EffectLoader::ReadSamplerState(const TiXmlElement* element, int stage)
{
    ReadState<D3DSAMPLERSTATETYPE>(element, LookupSamplerStateName, ParseSamplerStateValue,
                                   [&](D3DSAMPLERSTATETYPE type, DWORD value, EffectVariablePtr variable) {
                                       m_Pass.AddSamplerState(stage, type, value, variable);
                                   });
}

void EffectLoader::ReadRenderState(const TiXmlElement* element)
{
    ReadState<D3DRENDERSTATETYPE>(element, LookupRenderStateName, ParseRenderStateValue,
                                  [&](D3DRENDERSTATETYPE type, DWORD value, EffectVariablePtr variable) {
                                      m_Pass.AddRenderState(type, value, variable);
                                  });
}

// A texture can only be given through a variable; a literal value is reported and the stage keeps
// no texture from this element.
void EffectLoader::ReadStageTexture(const TiXmlElement* element, int stage)
{
    std::string valueText = GetAttributeText(element, "Value");
    std::string name;
    if (!IsVariableReference(valueText, &name))
    {
        AddMessage(FormatString("Warning: Texture value is not a variable(\"%s\").", valueText.c_str()));
        return;
    }
    m_Technique.RegisterVariableUse(name, m_iPassCount, "", "", "", "");
    m_Pass.AddTexture(stage, m_Technique.GetVariable(name));
    // Keeps which variable feeds which stage for the rest of this pass; ReadPass empties the list
    // for the next one.
    m_StageTextures.push_back({stage, name});
}

// Both checks come before the variable is registered, so a refused transform leaves no variable
// use behind.
void EffectLoader::ReadTransform(const TiXmlElement* element)
{
    std::string stateText = GetAttributeText(element, "State");
    std::string valueText = GetAttributeText(element, "Value");
    std::string expected;
    DWORD transform = LookupTransformName(stateText, &expected);
    if (!expected.empty())
    {
        AddMessage(FormatString("Error: Find %s; Expected: %s\n", stateText.c_str(), expected.c_str()));
        return;
    }
    std::string name;
    if (!IsVariableReference(valueText, &name))
    {
        AddMessage("Transformation value must be variable\n");
        return;
    }
    m_Technique.RegisterVariableUse(name, m_iPassCount, "", "", "", "");
    m_Pass.AddTransform(static_cast<D3DTRANSFORMSTATETYPE>(transform), m_Technique.GetVariable(name));
}
