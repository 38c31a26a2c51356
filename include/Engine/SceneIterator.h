#pragma once
// Walking the scene's objects by name pattern and class. A pattern range
// (what Scene::GetObjects returns) holds the scene's object map and one
// compiled ECMAScript expression; CSceneObjectIterator<T> walks that map in
// name order and stops only at objects of class T whose whole name matches.
//
//   for (CSceneObjectIterator<GeomObject> it(scene.GetObjects("Cogwheel.*")); !it.IsEnd(); ++it)
//       (*it)->AddModifier(...);

#include <map>
#include <memory>
#include <regex>
#include <string>

#include "Engine/Object.h"

class GeomObject;

// The scene's registry of objects by name (names compared bytewise).
typedef std::map<std::string, Object*> TSceneObjectMap;

// The type code an iterator over T accepts.
template <class T>
struct SObjectTypeCode;
template <>
struct SObjectTypeCode<GeomObject>
{
    static constexpr int value = OBJECT_TYPE_GEOM;
};
class Light;
template <>
struct SObjectTypeCode<Light>
{
    static constexpr int value = OBJECT_TYPE_LIGHT;
};
template <>
struct SObjectTypeCode<Camera>
{
    static constexpr int value = OBJECT_TYPE_CAMERA;
};
template <>
struct SObjectTypeCode<Object>
{
    static constexpr int value = OBJECT_TYPE_OBJECT;
};

class CScenePatternRange
{
public:
    // A malformed pattern throws std::regex_error.
    CScenePatternRange(const TSceneObjectMap* map, const std::string& pattern)
        : m_pMap(map),
          m_pExpression(std::make_shared<const std::regex>(pattern, std::regex::ECMAScript))
    {
    }

    const TSceneObjectMap* GetMap() const { return m_pMap; }
    const std::shared_ptr<const std::regex>& GetExpression() const { return m_pExpression; }

private:
    const TSceneObjectMap* m_pMap;
    std::shared_ptr<const std::regex> m_pExpression;
};

template <class T>
class CSceneObjectIterator
{
public:
    explicit CSceneObjectIterator(const CScenePatternRange& range)
        : m_pMap(range.GetMap()), m_pExpression(range.GetExpression())
    {
        if (m_pMap)
        {
            m_Current = m_pMap->begin();
            Advance();
        }
    }

    bool IsEnd() const { return !m_pMap || m_Current == m_pMap->end(); }

    CSceneObjectIterator& operator++()
    {
        if (!IsEnd())
        {
            ++m_Current;
            Advance();
        }
        return *this;
    }

    T* operator*() const { return static_cast<T*>(m_Current->second); }
    T* operator->() const { return static_cast<T*>(m_Current->second); }

private:
    // Moves on to the first accepted entry at or after the current one.
    void Advance()
    {
        for (; m_Current != m_pMap->end(); ++m_Current)
        {
            Object* object = m_Current->second;
            if (object && object->GetType() == SObjectTypeCode<T>::value &&
                std::regex_match(m_Current->first, *m_pExpression))
                return;
        }
    }

    TSceneObjectMap::const_iterator m_Current;
    const TSceneObjectMap* m_pMap;
    std::shared_ptr<const std::regex> m_pExpression;
};
