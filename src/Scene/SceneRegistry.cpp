// The scene's registry: objects and materials by name, walks by name
// pattern, the texture cache and the object patterns of the mesh set-up.

#include "Engine/Scene.h"

#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Light.h"
#include "Engine/Material.h"

namespace
{
// Callers use regex_match, which has to cover the whole name: "Box" does not find "Box01", but
// "Box.*" does. A malformed pattern throws std::regex_error, which nothing here catches.
std::regex Compile(const std::string& pattern)
{
    return std::regex(pattern, std::regex::ECMAScript);
}
}  // namespace

// A name stored with a null pointer and an object of another type both count as not found.
Object* Scene::FindObject(const std::string& name, int type) const
{
    auto it = m_Objects.find(name);
    if (it == m_Objects.end() || !it->second)
        return nullptr;
    if (type != OBJECT_TYPE_ANY && it->second->GetType() != type)
        return nullptr;
    return it->second;
}

GeomObject* Scene::FindGeomObject(const std::string& name) const
{
    // The cast is unchecked; it relies on the type filter having returned null for other kinds of
    // object.
    return static_cast<GeomObject*>(FindObject(name, OBJECT_TYPE_GEOM));
}

Light* Scene::FindLight(const std::string& name) const
{
    return static_cast<Light*>(FindObject(name, OBJECT_TYPE_LIGHT));
}

Camera* Scene::FindCamera(const std::string& name) const
{
    return static_cast<Camera*>(FindObject(name, OBJECT_TYPE_CAMERA));
}

CScenePatternRange Scene::GetObjects(const std::string& pattern) const
{
    return CScenePatternRange(&m_Objects, pattern);
}

void Scene::SetMaterial(const std::string& name, Material* material)
{
    // A second call with the same name replaces the stored pointer.
    m_Materials[name] = material;
}

Material* Scene::FindMaterial(const std::string& name) const
{
    auto it = m_Materials.find(name);
    return it == m_Materials.end() ? nullptr : it->second;
}

Material* Scene::GetMaterialByIndex(size_t index) const
{
    if (index >= m_Materials.size())
        return nullptr;
    // The index is a position in the map's iteration order, so registering another material can
    // change which one an index means.
    return std::next(m_Materials.begin(), static_cast<std::ptrdiff_t>(index))->second;
}

void Scene::ForEachObject(const std::string& pattern, ObjectFunction fn)
{
    std::regex expression = Compile(pattern);
    // The callback runs in the middle of the walk, so it must not remove entries from m_Objects.
    for (auto& entry : m_Objects)
        if (std::regex_match(entry.first, expression))
            fn(entry.second);
}

void Scene::ForEachObject(const std::string& pattern, ObjectValueFunction fn, int32_t value)
{
    std::regex expression = Compile(pattern);
    for (auto& entry : m_Objects)
        if (std::regex_match(entry.first, expression))
            fn(entry.second, value);
}

void Scene::ForEachMaterial(const std::string& pattern, MaterialFunction fn)
{
    std::regex expression = Compile(pattern);
    for (auto& entry : m_Materials)
        if (std::regex_match(entry.first, expression))
            fn(entry.second);
}

void Scene::ForEachMaterial(const std::string& pattern, MaterialValueFunction fn, int userData)
{
    std::regex expression = Compile(pattern);
    for (auto& entry : m_Materials)
        if (std::regex_match(entry.first, expression))
            fn(entry.second, userData);
}

void Scene::AddObjectPattern(const std::string& pattern)
{
    m_ObjectPatterns.push_back(pattern);
}

bool Scene::MatchesObjectPattern(const std::string& name) const
{
    // Each pattern is compiled again on every call until one matches, so the cost grows with the
    // list. An empty list matches nothing.
    for (const std::string& pattern : m_ObjectPatterns)
        if (std::regex_match(name, Compile(pattern)))
            return true;
    return false;
}

void Scene::AddCachedTexture(const std::string& name, int32_t mapId, IDirect3DTexture9* texture)
{
    IDirect3DTexture9*& slot = m_TextureCache[std::make_pair(name, mapId)];
    // Storing the same texture again must not reach the Release below, which would drop the
    // reference the cache still relies on.
    if (slot == texture)
        return;
    // There is no AddRef here: the cache takes over the caller's reference and gives up the one of
    // the texture it displaces.
    if (slot)
        slot->Release();
    slot = texture;
}

IDirect3DTexture9* Scene::FindCachedTexture(const std::string& name, int32_t mapId) const
{
    // Looks up without inserting, and adds no reference for the caller.
    auto it = m_TextureCache.find(std::make_pair(name, mapId));
    return it == m_TextureCache.end() ? nullptr : it->second;
}

// Different names can become equal: "a b" and "a.b" both give "a_b".
std::string Scene::SanitizeName(const std::string& name)
{
    std::string result = name;
    for (char& c : result)
        if (c == ' ' || c == '.')
            c = '_';
    return result;
}
