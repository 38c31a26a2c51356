// Materials made from scene-pack records: colours, flags, metadata and the
// filling of the map slots.
#include "Engine/Material.h"

#include "Engine/Log.h"
#include "Engine/Map.h"

#include "Scene.pb.h"

#include <cstring>

namespace
{
// Turns one pack record into a Material. The constructor wraps the texture table and the cache in
// two callbacks, LoadFromRecord copies the plain values and parses the metadata, and LoadMaps then
// hands each enabled texture entry to a callback and records whether its slot has something to
// show. The entries are taken in record order, and the alpha case depends on what the diffuse
// entry left behind.
D3DCOLORVALUE ColourFromRecord(const ScenePack::Color& c)
{
    D3DCOLORVALUE value = {c.r(), c.g(), c.b(), c.a()};
    return value;
}

}  // namespace

Material::Material(const ScenePack::Material& record, const TextureTable& textures,
                   Map::CTextureCache& cache)
    : m_Effect(this)
{
    // The callbacks capture the arguments by reference, so the filler must not outlive this
    // constructor.
    MaterialEffect::MapFiller filler;
    filler.Fill = [&](Map& map, const ScenePack::TextureMap& entry) {
        map.FillFromRecord(entry, textures, cache, std::string());
    };
    filler.FillCombined = [&](Map& map, const ScenePack::TextureMap& entry, const Map* diffuse) {
        map.FillCombined(entry, textures, cache, diffuse);
    };
    LoadFromRecord(record, filler);
}

void Material::LoadFromRecord(const ScenePack::Material& record, const MaterialEffect::MapFiller& filler)
{
    std::memset(&m_d3dMaterial, 0, sizeof(m_d3dMaterial));
    m_strName = record.name();
    m_d3dMaterial.Diffuse = ColourFromRecord(record.diffuse());
    m_d3dMaterial.Ambient = ColourFromRecord(record.ambient());
    m_d3dMaterial.Specular = ColourFromRecord(record.specular());
    m_d3dMaterial.Emissive = ColourFromRecord(record.emissive());
    m_d3dMaterial.Power = record.power();
    if (record.has_metadata())
    {
        // Metadata comes from the pack: text that does not parse is logged
        // and the material loads without it.
        nlohmann::json parsed = nlohmann::json::parse(record.metadata(), nullptr, false);
        // With exceptions turned off, the parser returns a discarded value for bad text instead of
        // throwing.
        if (parsed.is_discarded())
            LogPrintf("Error: invalid metadata in material %s\n", m_strName.c_str());
        else
            m_Metadata = std::move(parsed);
    }
    m_iAlphaReference = record.has_alpharef() ? record.alpharef() : 0;
    m_bTwoSided = record.has_twosided() ? (record.twosided() ? 1 : 0) : 0;
    m_Effect.LoadMaps(record, filler);
    // Makes UpdateVariableBindings rebuild the effect before it looks up a variable that has no
    // binding yet.
    m_bDirty = true;
}

void MaterialEffect::LoadMaps(const ScenePack::Material& record, const MapFiller& filler)
{
    const char* owner = m_pOwner ? m_pOwner->GetName().c_str() : "";
    for (const ScenePack::TextureMap& entry : record.texturemap())
    {
        int id = MapIdFromName(entry.typename_());
        if (!IsMapKindEnabled(id))
            continue;
        switch (id)
        {
        case kMapDiffuse:
        case kMapDiffuse2:
        case kMapDiffuse3:
        case kMapBump:
        case kMapLight:
        case kMapEnvAlpha:
            filler.Fill(*m_Slots[id].pMap, entry);
            m_Slots[id].bPresent = SlotHasTextures(id);
            break;
        case kMapEnvironment:
            filler.Fill(*m_Slots[id].pMap, entry);
            // An environment map also counts as present when it has a current texture but its slot
            // reports none.
            m_Slots[id].bPresent = SlotHasTextures(id) || m_Slots[id].pMap->GetCurrentTexture() != nullptr;
            break;
        case kMapAlpha:
            // Only a diffuse entry that came earlier in the record can be merged with this alpha
            // entry. After the merge the combined slot stands in for the diffuse one, which is
            // switched off so that both are not used together.
            if (m_Slots[kMapDiffuse].bPresent && (m_pDiffuseMap->GetRecordFlags() & 2))
            {
                filler.FillCombined(*m_pDiffuseAlphaMap, entry, m_pDiffuseMap.get());
                m_Slots[kMapDiffuseAlpha].bPresent = SlotHasTextures(kMapDiffuseAlpha);
                m_Slots[kMapDiffuse].bPresent = false;
            }
            else
            {
                filler.Fill(*m_pAlphaMap, entry);
                m_Slots[kMapAlpha].bPresent = SlotHasTextures(kMapAlpha);
            }
            break;
        case kMapDiffuseAlpha:
            // This entry is combined already, so no diffuse map is passed.
            filler.FillCombined(*m_pDiffuseAlphaMap, entry, nullptr);
            m_Slots[kMapDiffuseAlpha].bPresent = SlotHasTextures(kMapDiffuseAlpha);
            break;
        default:
            LogPrintf("ERROR: material %s, unknown map id %s\n", owner, entry.typename_().c_str());
            break;
        }
    }
}
