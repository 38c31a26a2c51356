// Materials loaded with a scene: their textures go into the scene's cache.
// Kept apart so that programs without a scene do not need its cache.
#include "Engine/Material.h"

#include "Engine/Log.h"
#include "Engine/Map.h"

Material::Material(const ScenePack::Material& record, const TextureTable& textures, Scene* scene)
    : m_Effect(this)
{
    MaterialEffect::MapFiller filler;
    filler.Fill = [&](Map& map, const ScenePack::TextureMap& entry) {
        if (scene)
            map.FillFromRecord(entry, textures, *scene, std::string());
    };
    filler.FillCombined = [&](Map& map, const ScenePack::TextureMap& entry, const Map* diffuse) {
        if (scene)
            map.FillCombined(entry, textures, *scene, diffuse);
    };
    LoadFromRecord(record, filler);
}
