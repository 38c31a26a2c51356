// Observers of effect rebuilds: registration by construction, notification
// in order, and their survival across the manager's destruction.

#include "EffectManagerTestHelpers.h"

#include <algorithm>
#include <functional>

namespace
{
// Each test records which observers a manager told, and in what order, as strings of the form
// name:effect. The observer locks the weak pointer, writes "-" when no effect is behind it,
// appends to a log owned by the test and then runs an optional handler, which lets a test change
// the observer list in the middle of a notification. The log is held by plain pointer, so the
// tests declare it before their observers.
class RecordingObserver : public EffectUpdateObserver
{
public:
    explicit RecordingObserver(std::vector<std::string>* log, std::string name) : m_pLog(log), m_strName(std::move(name)) {}
    void OnEffectUpdate(std::weak_ptr<Effect> effect) override
    {
        auto locked = effect.lock();
        m_pLog->push_back(m_strName + ":" + (locked ? locked->GetName() : "-"));
        if (m_OnUpdate)
            m_OnUpdate();
    }
    std::function<void()> m_OnUpdate;

private:
    std::vector<std::string>* m_pLog;
    std::string m_strName;
};

// Counts entries by address, so a double registration shows as 2. Instance() can make a manager,
// so this is no way to check that none exists.
size_t Registered(const EffectUpdateObserver* observer)
{
    const auto& list = EffectManager::Instance()->GetObservers();
    return static_cast<size_t>(std::count(list.begin(), list.end(), observer));
}

TEST_F(ManagerTest, ObserversRegisterThemselvesAndAreToldInOrder)
{
    // Makes the manager with the test's storage; otherwise the first observer's constructor would
    // make it on the main storage.
    Manager();
    std::vector<std::string> told;
    auto effect = std::make_shared<Effect>();
    effect->SetName("Water");
    {
        RecordingObserver a(&told, "a"), b(&told, "b");
        // Copying registers the new object under its own address. It shares the log and the name,
        // so the third entry is "a:Water" again.
        RecordingObserver copy(a);
        EXPECT_EQ(1u, Registered(&a));
        EXPECT_EQ(1u, Registered(&copy));
        EffectManager::Instance()->NotifyObservers(effect);
        EXPECT_EQ((std::vector<std::string>{"a:Water", "b:Water", "a:Water"}), told);
    }
    EXPECT_TRUE(EffectManager::Instance()->GetObservers().empty());
}

TEST_F(ManagerTest, RemoveObserverTakesEveryEntry)
{
    std::vector<std::string> told;
    RecordingObserver a(&told, "a");
    EffectManager* manager = Manager();
    manager->AddObserver(&a);
    EXPECT_EQ(2u, Registered(&a));
    manager->RemoveObserver(&a);
    EXPECT_EQ(0u, Registered(&a));
    manager->NotifyObservers(std::weak_ptr<Effect>());
    EXPECT_TRUE(told.empty());
}

// A handler that destroys another observer (a material deleting another):
// the destroyed one is not told and nothing touches it.
TEST_F(ManagerTest, AnObserverRemovedDuringNotificationIsSkipped)
{
    Manager();
    std::vector<std::string> told;
    auto first = std::make_unique<RecordingObserver>(&told, "first");
    auto second = std::make_unique<RecordingObserver>(&told, "second");
    auto third = std::make_unique<RecordingObserver>(&told, "third");
    // Runs while NotifyObservers is still going through its observers, so the next one disappears
    // under it.
    first->m_OnUpdate = [&] { second.reset(); };
    EffectManager::Instance()->NotifyObservers(std::weak_ptr<Effect>());
    EXPECT_EQ((std::vector<std::string>{"first:-", "third:-"}), told);
}

// The application destroys the manager with its device objects while
// materials still exist: they stay registered for the next manager, and
// their destruction makes no new one.
TEST_F(ManagerTest, ObserversOutliveTheManager)
{
    std::vector<std::string> told;
    auto kept = std::make_unique<RecordingObserver>(&told, "kept");
    auto dropped = std::make_unique<RecordingObserver>(&told, "dropped");
    EffectManager::DestroyInstance();
    // The destructor runs with no manager to unregister from, yet this observer must not reach the
    // next manager's list.
    dropped.reset();
    EXPECT_EQ(nullptr, EffectManager::InstanceIfExists());

    EffectManager* next = Manager();
    EXPECT_EQ(1u, next->GetObservers().size());
    EXPECT_EQ(1u, Registered(kept.get()));
    next->NotifyObservers(std::weak_ptr<Effect>());
    EXPECT_EQ((std::vector<std::string>{"kept:-"}), told);
    kept.reset();
    EXPECT_TRUE(next->GetObservers().empty());
}

TEST_F(ManagerTest, ConstructingAnObserverMakesTheManager)
{
    EXPECT_EQ(nullptr, EffectManager::InstanceIfExists());
    std::vector<std::string> told;
    RecordingObserver a(&told, "a");
    ASSERT_NE(nullptr, EffectManager::InstanceIfExists());
    EXPECT_EQ(Storage::CMainStorage::Instance(), EffectManager::InstanceIfExists()->GetStorage());
}
}
