#pragma once
// A meta text with the effect manager's Lua set-up, reading libraries from
// the test program's resources.

#include "Engine/LuaMetaText.h"
#include "Engine/Storage.h"

#include <gtest/gtest.h>

#include <string>

class LuaTemplate : public ::testing::Test
{
protected:
    void SetUp() override { m_pLua = CreateMetaEffectLuaState(Storage::CMainStorage::Instance()); }

    // Sets, parses and runs a text; the generated text stays in m_Text.
    LuaMetaUpdate Run(const std::string& text, const LuaVariableMap& variables = {})
    {
        m_Text = CLuaMetaText();
        m_Text.SetLuaState(m_pLua);
        m_Text.SetText(text.data(), text.size());
        m_Text.Parse();
        return m_Text.Update(variables);
    }

    std::shared_ptr<CLuaState> m_pLua;
    CLuaMetaText m_Text;
};
