// Kept apart from the rest of the technique: it calls into the materials,
// so only programs that have materials pull it in.
#include "Engine/Effect.h"

#include "Engine/TuningControl.h"

void Technique::BindMaterialTuningValues(Material* material, TuningControl* tuning,
                                         const std::string& prefix)
{
    if (!tuning)
        return;
    for (const auto& [name, entry] : m_Variables)
        for (int i = 0; i < 4; ++i)
        {
            if (entry.ComponentNames[i].empty())
                continue;
            // The material's active technique is looked up at every call, so
            // a material that replaces its technique keeps its tuning.
            std::string variableName = name;
            tuning->Bind(prefix + entry.ComponentNames[i], [material, variableName, i](float value) {
                SetMaterialVariableComponent(material, variableName, i, value);
            });
        }
}
