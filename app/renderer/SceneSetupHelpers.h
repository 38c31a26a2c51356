#pragma once
// Small rules of the scene set-up, apart from the application object: name
// lists, material groups, which objects take the caustic light, the order of
// the object lists, the camera-speed factor and what the scene must hold.

#include <windows.h>

#include <d3dx9math.h>

#include <string>
#include <utility>
#include <vector>

class GeomObject;
class Material;
class Object;

namespace ScenePack
{
class Scene;
}

// A copy without the trailing characters of the set.
std::string TrimRight(const std::string& text, const std::string& set);

// Appends the names of a name list read through the storage layer: one name
// a line, trailing blanks, tabs and line ends removed, empty lines skipped.
// A missing file is logged and appends nothing.
void LoadNameList(const std::string& fileName, std::vector<std::string>* names);

// The tuning group of a material by its name: "Glass" when the name holds
// "glass" or "Glass" anywhere, else the first of Bronze, Silver, Mechanism,
// Keys, Coin, Hand, Lid, Chain it begins with; empty for none.
std::string MaterialGroupOf(const std::string& materialName);

// Whether a material is lit one light at a time (the "OmniPass" effects):
// the snail and its shell, glossy surfaces whose highlight the single-pass
// effect of plain textures does not draw.
bool IsDrawnPerLight(const std::string& materialName);

// Objects whose name has something before "shadow" (the hand shadows) take
// no caustic light.
bool ReceivesCaustics(const std::string& objectName);

// Ascending height of the objects' origins (world z).
bool CompareObjectHeight(Object* a, Object* b);
bool CompareObjectHeight(const std::pair<GeomObject*, bool>& a, const std::pair<GeomObject*, bool>& b);

// D3DRS_AMBIENT from the three tuning channels, alpha 255.
DWORD AmbientFromTuning(float r, float g, float b);

// Rebuilds a dirty material, then sets the vector on its technique when the
// technique has a variable of that name.
void SetMaterialVector(Material* material, const std::string& name, float x, float y, float z, float w);

// The eye point of a view transform: its translation, negated and carried
// back through the view's rotation.
D3DXVECTOR3 EyePointOfView(const D3DXMATRIX& view);

// What the screensaver cannot do without, looked for in a parsed pack by the
// kind of record the set-up finds it as: the clock's nine objects, the
// camera director's render camera ("MainCamera01") and its first viewpoint
// ("Camera01_01" looking at the object "Camera_dummy01_01"), the overview
// camera of the F1 key ("Camera01"), and the water ("Water01" with its
// material "Water 01"). One text for each part that is missing, naming its
// kind and name; empty when none is.
std::vector<std::string> MissingSceneParts(const ScenePack::Scene& pack);
