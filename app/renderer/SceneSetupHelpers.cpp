// Small rules of the scene set-up (see SceneSetupHelpers.h).
#include "SceneSetupHelpers.h"

#include "ClockAngles.h"

#include "Engine/ColorByte.h"
#include "Engine/Effect.h"
#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/SystemUtils.h"

#include "Scene.pb.h"

#include <regex>
#include <set>

// Cuts after the last character that is not in the set: "Cog \r\n" with blanks and line ends in
// the set keeps 3 characters, "Cog". A text made up of such characters, or an empty one, gives an
// empty string.
std::string TrimRight(const std::string& text, const std::string& set)
{
    const size_t last = text.find_last_not_of(set);
    return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

// Appends to the list without clearing it and drops blank lines. Line ends must go because
// BuildObjectLists() compares whole names; leading blanks stay and would spoil a match.
void LoadNameList(const std::string& fileName, std::vector<std::string>* names)
{
    std::vector<std::string> lines;
    LoadStringsFile(fileName, &lines);
    for (const std::string& line : lines)
    {
        std::string name = TrimRight(line, " \t\r\n");
        if (!name.empty())
            names->push_back(name);
    }
}

// Glass is looked for anywhere in the name and comes first, so "Bronze_glass" is Glass. The other
// groups must start the name, with the same case. An empty result means no group.
std::string MaterialGroupOf(const std::string& materialName)
{
    if (materialName.find("glass") != std::string::npos || materialName.find("Glass") != std::string::npos)
        return "Glass";
    static const char* const kGroups[] = {"Bronze", "Silver", "Mechanism", "Keys", "Coin", "Hand", "Lid", "Chain"};
    for (const char* group : kGroups)
    {
        if (materialName.compare(0, std::char_traits<char>::length(group), group) == 0)
            return group;
    }
    return std::string();
}

bool IsDrawnPerLight(const std::string& materialName)
{
    return materialName.compare(0, 5, "Snail") == 0 || materialName.compare(0, 5, "Shell") == 0;
}

// The whole name must match, with at least one character before "shadow": "Lid_shadow1" receives
// nothing, while plain "shadow1" does.
bool ReceivesCaustics(const std::string& objectName)
{
    static const std::regex kShadow(".+shadow.*", std::regex::ECMAScript);
    return !std::regex_match(objectName, kShadow);
}

// Strictly less, so equal heights give false both ways, as std::sort requires.
bool CompareObjectHeight(Object* a, Object* b)
{
    return b->GetWorldPosition()->z > a->GetWorldPosition()->z;
}

bool CompareObjectHeight(const std::pair<GeomObject*, bool>& a, const std::pair<GeomObject*, bool>& b)
{
    return CompareObjectHeight(a.first, b.first);
}


DWORD AmbientFromTuning(float r, float g, float b)
{
    return D3DCOLOR_ARGB(255, ColorChannelByte(r), ColorChannelByte(g), ColorChannelByte(b));
}

// Rebuilds a dirty material first, so that the vector reaches the current technique. If the
// technique lacks the variable, nothing is set.
void SetMaterialVector(Material* material, const std::string& name, float x, float y, float z, float w)
{
    if (material->IsDirty())
        material->Rebuild();
    Technique* technique = material->GetTechnique();
    if (technique && technique->FindVariable(name))
        technique->SetVector(name, x, y, z, w);
}

D3DXVECTOR3 EyePointOfView(const D3DXMATRIX& view)
{
    // The view is R then T, so the eye e satisfies e R + t = 0: e = -t R^T.
    const D3DXVECTOR3 t(view._41, view._42, view._43);
    // Each component is t dotted with a row of R, which holds only for a view without scale. With
    // no rotation and t = (0, 0, 5) the eye is at (0, 0, -5).
    return D3DXVECTOR3(-(t.x * view._11 + t.y * view._12 + t.z * view._13),
                       -(t.x * view._21 + t.y * view._22 + t.z * view._23),
                       -(t.x * view._31 + t.y * view._32 + t.z * view._33));
}

// Collects all missing names instead of stopping at the first, so one log line can tell the whole
// damage. An empty result means the pack is complete enough to load.
std::vector<std::string> MissingSceneParts(const ScenePack::Scene& pack)
{
    std::set<std::string> objects, cameras, materials, anyKind;
    for (const ScenePack::GeomObject& record : pack.geomobject())
        objects.insert(record.object().name());
    for (const ScenePack::Camera& record : pack.camera())
        cameras.insert(record.object().name());
    for (const ScenePack::Light& record : pack.light())
        anyKind.insert(record.object().name());
    for (const ScenePack::Material& record : pack.material())
        materials.insert(record.name());

    std::vector<std::string> missing;
    auto need = [&missing](const std::set<std::string>& names, const char* kind, const std::string& name) {
        if (!names.count(name))
            missing.push_back(std::string(kind) + " \"" + name + "\"");
    };
    for (int i = 0; i < kClockObjectCount; ++i)
        need(objects, "object", ClockObjectName(i));
    for (const char* camera : {"MainCamera01", "Camera01", "Camera01_01"})
        need(cameras, "camera", camera);
    // The viewpoint's target may be an object of any kind.
    anyKind.insert(objects.begin(), objects.end());
    // Both merges must come before the next check, since anyKind holds only the lights until then.
    anyKind.insert(cameras.begin(), cameras.end());
    need(anyKind, "object", "Camera_dummy01_01");
    need(objects, "object", "Water01");
    need(materials, "material", "Water 01");
    return missing;
}
