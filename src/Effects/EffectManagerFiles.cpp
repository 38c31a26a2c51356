// One record of the effect index: the header read with pugixml and the
// effect built at its first request.

#include "Engine/EffectManager.h"

#include "Engine/Effect.h"
#include "Engine/EffectLoader.h"
#include "Engine/Log.h"
#include "Engine/Storage.h"

#include <pugixml.hpp>

#include <algorithm>

EffectFile::EffectFile(Storage::IStorage* storage, std::shared_ptr<CLuaState> luaState, const std::string& fileName)
    : m_pStorage(storage), m_pLuaState(std::move(luaState)), m_strFileName(fileName)
{
    m_bHasStatus = _stat64(m_strFileName.c_str(), &m_Status) == 0;
}

bool EffectFile::UpdateDiskStatus()
{
    struct _stat64 now = {};
    if (_stat64(m_strFileName.c_str(), &now) != 0)
        return false;  // gone for now: keep the old status and effect
    bool changed = now.st_mtime != m_Status.st_mtime;
    m_Status = now;
    return changed;
}

void EffectFile::ReadHeader()
{
    m_strText.clear();
    m_strEffectName.clear();
    m_ConditionTextures.clear();
    m_pEffect.reset();

    Storage::IStorageFile* file = m_pStorage ? m_pStorage->Open(m_strFileName.c_str()) : nullptr;
    if (!file)
    {
        LogPrintf("EffectManager: can't open the effect file %s\n", m_strFileName.c_str());
        return;
    }
    int size = std::max(file->GetSize(), 0);
    m_strText.resize(static_cast<size_t>(size));
    m_strText.resize(static_cast<size_t>(std::max(file->Read(m_strText.data(), size), 0)));
    m_pStorage->Close(file);

    // The whole text is parsed, but only the name and the condition are
    // read. A text that does not parse leaves whatever was read before the
    // fault (often nothing): then the name is empty.
    pugi::xml_document header;
    header.load_buffer(m_strText.data(), m_strText.size());
    pugi::xml_node effect = header.first_child();
    m_strEffectName = effect.child("Name").child_value();
    for (pugi::xml_node texture : effect.child("Condition").children("Texture"))
        m_ConditionTextures.push_back(texture.child_value());
    if (m_strEffectName.size() > EffectManager::kMaxPatternMatchedName)
        LogPrintf("EffectManager: the effect name in %s is too long to be matched by a pattern (%u characters)\n",
                  m_strFileName.c_str(), static_cast<unsigned>(m_strEffectName.size()));
}

std::weak_ptr<Effect> EffectFile::GetEffect()
{
    if (m_pEffect)
        return m_pEffect;
    auto effect = std::make_shared<Effect>();
    effect->GetMetaText().SetLuaState(m_pLuaState);
    effect->SetSourcePath(m_strFileName);
    // A meta effect stays unbuilt here: its techniques come from the text
    // its Lua blocks generate for a material.
    if (!effect->SetMetaText(m_strText.data(), m_strText.size()))
    {
        EffectLoader loader;
        loader.LoadFromMemory(m_strText.data(), m_strText.size(), effect.get());
        if (!loader.GetMessages().empty())
        {
            LogPrintf("Messages on load effect file %s:\n", m_strFileName.c_str());
            for (const std::string& message : loader.GetMessages())
                LogPrintf("%s\n", message.c_str());
        }
    }
    m_pEffect = effect;
    return m_pEffect;
}

bool EffectFile::ConditionMatches(const std::vector<std::string>& maps) const
{
    if (maps.size() != m_ConditionTextures.size())
        return false;
    for (const std::string& map : maps)
    {
        if (std::find(m_ConditionTextures.begin(), m_ConditionTextures.end(), map) == m_ConditionTextures.end())
            return false;
    }
    return true;
}
