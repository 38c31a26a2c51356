// The shutdown order: a manager left alive at exit is destroyed after the
// main storage and the Lua globals are gone. Observers and effect copies
// destroyed after it must neither make a new manager nor touch what is
// gone; a failure ends the program with exit code 3.

#include "Engine/Effect.h"
#include "Engine/EffectManager.h"
#include "Engine/StartupOrder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace
{
class LateObserver : public EffectUpdateObserver
{
public:
    // late: destroyed after the manager's own destruction at exit.
    explicit LateObserver(bool late) : m_bLate(late) {}
    void OnEffectUpdate(std::weak_ptr<Effect>) override {}
    ~LateObserver() override
    {
        if (m_bLate && (EffectManager::InstanceIfExists() || EffectManager::Instance()))
            _exit(3);
        if (!m_bLate && !EffectManager::InstanceIfExists())
            _exit(3);
    }

private:
    bool m_bLate;
};

// Built before the manager's row, so destroyed after it.
std::unique_ptr<LateObserver> g_pLateObserver TW_STARTUP(STARTUP_BLUR_OFFSETS);
std::unique_ptr<Effect> g_pLateCopy TW_STARTUP(STARTUP_BLUR_OFFSETS);
// Built after every row, so destroyed while the manager still exists.
std::unique_ptr<LateObserver> g_pEarlyGone;
}

TEST(EffectManagerShutdown, ObserversCopiesAndCacheAliveAtExit)
{
    EffectManager* manager = EffectManager::Instance();
    ASSERT_NE(nullptr, manager);
    Effect* meta = manager->GetEffect("ShutdownMeta");
    ASSERT_NE(nullptr, meta);
    ASSERT_TRUE(meta->IsMeta());

    auto copy = std::make_unique<Effect>(*meta);
    copy->GetMetaText().Parse();
    int32_t level = 3;
    LuaVariableMap variables{{"Level", &level}};
    EXPECT_TRUE(manager->BuildMetaEffect(*copy, variables));
    ASSERT_EQ(1, copy->GetTechniqueCount());
    EXPECT_EQ("T3", copy->GetTechnique(0).GetName());
    EXPECT_EQ(1u, manager->GetCachedMetaEffectCount());

    g_pLateCopy = std::move(copy);
    g_pLateObserver = std::make_unique<LateObserver>(true);
    g_pEarlyGone = std::make_unique<LateObserver>(false);
    EXPECT_EQ(2u, manager->GetObservers().size());
    // The program ends with the manager, its cache, the observers and the
    // copy alive.
}
