// The scene's lights and materials in the live tuning tree.

#include "Engine/Scene.h"

#include "Engine/Effect.h"
#include "Engine/Light.h"
#include "Engine/Material.h"
#include "Engine/TuningControl.h"

// A null tuning is allowed: it is stored, both bind calls return at once, and OnEffectUpdate then
// does nothing. The pointer is kept without ownership being taken here, since later effect updates
// use it again.
void Scene::BindTuning(TuningControl* tuning, const std::string& prefix)
{
    // Again at the end of the observer list, once.
    if (EffectManager* manager = EffectManager::InstanceIfExists())
    {
        manager->RemoveObserver(this);
        manager->AddObserver(this);
    }
    m_pTuning = tuning;
    BindLightTuning(prefix, tuning);
    BindMaterialTuning(prefix, tuning);
}

void Scene::BindLightTuning(const std::string& prefix, TuningControl* tuning)
{
    if (!tuning)
        return;
    for (Light* light : m_Lights)
    {
        // The prefix is joined as is, so it must bring its own final dot: "Scene." and a light
        // named Lamp give keys such as "Scene.Lamp.Range", if SanitizeName leaves the name alone.
        const std::string key = prefix + SanitizeName(light->GetName()) + ".";
        const D3DLIGHT9& d3d = light->GetLight();
        tuning->GetFloat(key + "AttenuationConst", d3d.Attenuation0);
        tuning->GetFloat(key + "AttenuationLinear", d3d.Attenuation1);
        tuning->GetFloat(key + "AttenuationQuadratic", d3d.Attenuation2);
        tuning->GetFloat(key + "Range", light->GetShaderRange());
        tuning->GetFloat(key + "Enable", 1.0f);
        tuning->GetFloat(key + "Color.r", d3d.Diffuse.r);
        tuning->GetFloat(key + "Color.g", d3d.Diffuse.g);
        tuning->GetFloat(key + "Color.b", d3d.Diffuse.b);

        // The setter takes all three factors at once, so they are bound as a group. The lambdas
        // here hold the raw light pointer, so the light must outlive its bindings.
        tuning->Bind3(key + "AttenuationConst", key + "AttenuationLinear", key + "AttenuationQuadratic",
                      [light](float a0, float a1, float a2) { light->SetAttenuation(a0, a1, a2); });
        tuning->Bind(key + "Range", [light](float value) { light->SetShaderRange(value); });
        tuning->Bind(key + "ShaderAttenuationSmooth",
                     [light](float value) { light->SetShaderAttenuationSmoothing(value); });
        tuning->Bind(key + "Enable", [light](float value) {
            // The switch is a float in the tree: 1.0 enables the light, while 0.5 or less disables
            // it.
            if (value > 0.5f)
                light->Enable();
            else
                light->Disable();
        });
        tuning->Bind3(key + "Color.r", key + "Color.g", key + "Color.b", [light](float r, float g, float b) {
            light->SetDiffuse(r, g, b);
            light->SetSpecular(r, g, b);
        });
    }
}

void Scene::BindMaterialTuning(const std::string& prefix, TuningControl* tuning)
{
    if (!tuning)
        return;
    for (auto& entry : m_Materials)
    {
        Material* material = entry.second;
        if (!material)
            continue;
        const std::string key = prefix + "Materials." + SanitizeName(entry.first) + ".";
        // A dirty material is rebuilt before its technique is fetched, so that the values are
        // bound to the technique in use after the rebuild.
        if (material->IsDirty())
            material->Rebuild();
        if (Technique* technique = material->GetTechnique())
            technique->BindMaterialTuningValues(material, tuning, key);
    }
    // The lazy first group ends at the first underscore that lets the rest match:
    // "Scene.Materials.bump_wall_01.Gloss" maps to "BumpMaterials.wall.Gloss". Bump materials that
    // share that name part therefore share one alias.
    tuning->AddBindingAlias(".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", "BumpMaterials.\\1.\\2");
}

// Which effect changed is ignored, and every material is bound again. Light bindings are left
// alone because they call the lights directly and involve no technique.
void Scene::OnEffectUpdate(std::weak_ptr<Effect>)
{
    if (!m_pTuning)
        return;
    m_pTuning->CallBindings();
    BindMaterialTuning("Scene.", m_pTuning);
}
