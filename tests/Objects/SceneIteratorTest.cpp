// The scene-object iterator: name order, whole-name matches and the class
// filter over a scene's object map.

#include "Engine/SceneIterator.h"

#include <gtest/gtest.h>

#include "Engine/Camera.h"
#include "Engine/Light.h"
#include "ObjectTestSupport.h"

namespace
{
// Lists the names of the Camera objects in the order visited, through the iterator's arrow
// operator. WalkAs does the same through the dereference operator, so both ways of access are
// covered.
std::vector<std::string> Walk(const TSceneObjectMap& map, const std::string& pattern)
{
    std::vector<std::string> names;
    for (CSceneObjectIterator<Camera> it(CScenePatternRange(&map, pattern)); !it.IsEnd(); ++it)
        names.push_back(it->GetName());
    return names;
}

template <class T>
std::vector<std::string> WalkAs(const TSceneObjectMap& map, const std::string& pattern)
{
    std::vector<std::string> names;
    for (CSceneObjectIterator<T> it(CScenePatternRange(&map, pattern)); !it.IsEnd(); ++it)
        names.push_back((*it)->GetName());
    return names;
}

// The fixture owns the objects in the map. Camera02 goes in before Camera01, so the order the
// tests expect cannot come from the order of insertion.
class SceneIteratorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The testing-mode timer has to be in place before the first object is made.
        ObjectTest::Clock();
        Add(new Camera("Camera02"));
        Add(new Camera("Camera01"));
        Add(new Camera("MainCamera01"));
        Add(new Light("Camera_Lamp"));
        Add(new Object("Camera03_Node"));
        m_Objects["Camera99"] = nullptr;  // a null entry is passed over
    }
    // Deletes what SetUp made; for the null entry, delete does nothing.
    void TearDown() override
    {
        for (auto& entry : m_Objects)
            delete entry.second;
    }
    // The name is the key, so names have to differ: a second object of the same name would replace
    // the first pointer, and TearDown could no longer delete that object.
    void Add(Object* o) { m_Objects[o->GetName()] = o; }

    TSceneObjectMap m_Objects;
};
}  // namespace

TEST_F(SceneIteratorTest, VisitsOnlyItsClassInNameOrder)
{
    EXPECT_EQ(Walk(m_Objects, ".*"), (std::vector<std::string>{"Camera01", "Camera02", "MainCamera01"}));
    EXPECT_EQ(WalkAs<Light>(m_Objects, ".*"), (std::vector<std::string>{"Camera_Lamp"}));
    // Camera and Light objects are Objects too, and several of their names fit this pattern, but
    // the filter takes the exact class and leaves only the plain Object.
    EXPECT_EQ(WalkAs<Object>(m_Objects, "Camera.*"), (std::vector<std::string>{"Camera03_Node"}));
}

TEST_F(SceneIteratorTest, ThePatternMustMatchTheWholeName)
{
    // Most names here begin with this text, but a partial match does not count.
    EXPECT_EQ(Walk(m_Objects, "Camera"), std::vector<std::string>{});
    EXPECT_EQ(Walk(m_Objects, "Camera0[12]"), (std::vector<std::string>{"Camera01", "Camera02"}));
    EXPECT_EQ(Walk(m_Objects, "(Main)?Camera01"), (std::vector<std::string>{"Camera01", "MainCamera01"}));
}

TEST_F(SceneIteratorTest, NoMatchOrNoObjectsIsAtTheEndAtOnce)
{
    CSceneObjectIterator<Camera> none(CScenePatternRange(&m_Objects, "Nothing.*"));
    EXPECT_TRUE(none.IsEnd());
    // Advancing an iterator that is already at the end is allowed and leaves it there.
    ++none;
    EXPECT_TRUE(none.IsEnd());

    TSceneObjectMap empty;
    CSceneObjectIterator<Camera> inEmpty(CScenePatternRange(&empty, ".*"));
    EXPECT_TRUE(inEmpty.IsEnd());
}

TEST_F(SceneIteratorTest, CopiesWalkOnTheirOwn)
{
    CScenePatternRange range(&m_Objects, "Camera0.");
    CSceneObjectIterator<Camera> a(range);
    // The copy is made before the step, so it has to keep its own position. The range holds two
    // cameras, as Camera03_Node is longer than the pattern allows.
    CSceneObjectIterator<Camera> b = a;
    ++a;
    EXPECT_EQ((*a)->GetName(), "Camera02");
    EXPECT_EQ((*b)->GetName(), "Camera01");
}

TEST_F(SceneIteratorTest, AMalformedPatternThrows)
{
    // The unclosed group is reported when the range is constructed, before any iterator exists.
    EXPECT_THROW(CScenePatternRange(&m_Objects, "Camera("), std::regex_error);
}
