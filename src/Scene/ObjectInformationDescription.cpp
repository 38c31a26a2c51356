// The description of the selected object that the object-information
// overlay prints on the debug console and shows in its text batch.

#include "Engine/ObjectInformationOverlay.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Engine/Camera.h"
#include "Engine/DebugInfo.h"
#include "Engine/FormatString.h"
#include "Engine/GeomObject.h"
#include "Engine/Log.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"

namespace
{
constexpr int kMapCount = 11;
// Indexed by map id, so the order is fixed, and ids 0 to 2 share the letter D. The count and the
// list must grow together: a missing entry would be a null pointer, which MapLetters would then
// append to a string.
const char* const kMapLetters[kMapCount] = {"D", "D", "D", "B", "E", "A", "L", "Da", "Ea", "P", "S"};

// Letters go out in id order with single spaces between them: maps 0, 3 and 10 give "D B S", and a
// material with no maps gives an empty string.
std::string MapLetters(const Material& material)
{
    std::string letters;
    for (int id = 0; id < kMapCount; ++id)
    {
        if (!material.IsMapPresent(id))
            continue;
        if (!letters.empty())
            letters += ' ';
        letters += kMapLetters[id];
    }
    return letters;
}

// JSON text of the metadata. Strings that are not UTF-8 cannot be written
// as JSON: they are logged and shown with replacement characters.
std::string MetadataText(const Material& material)
{
    const nlohmann::json& metadata = material.GetMetadata();
    try
    {
        return metadata.dump();
    }
    catch (const nlohmann::json::exception& error)
    {
        LogPrintf("ObjectInformationOverlay: malformed metadata in material %s: %s\n",
                  material.GetName().c_str(), error.what());
        // An indent of -1 keeps the text on one line, as in the plain dump above. Only the error
        // handler differs, so this second attempt does not throw on the same bytes.
        return metadata.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
}

const char* PositionKind(DWORD format)
{
    // The position kinds are values of one field, not separate flags. XYZB1 (6) contains the bits
    // of both XYZ (2) and XYZRHW (4), so the field is masked out and compared whole.
    switch (format & 0x400E)
    {
    case D3DFVF_XYZ: return "POSITION ";
    case D3DFVF_XYZRHW: return "POSITION_RHW ";
    case D3DFVF_XYZB1: return "POSITION_B1 ";
    case D3DFVF_XYZB2: return "POSITION_B2 ";
    case D3DFVF_XYZB3: return "POSITION_B3 ";
    case D3DFVF_XYZB4: return "POSITION_B4 ";
    case D3DFVF_XYZB5: return "POSITION_B5 ";
    case D3DFVF_XYZW: return "POSITION_W ";
    default: return "";
    }
}
}  // namespace

// An id outside the table gives an empty string, not null, so the result can be appended or
// printed without a check.
const char* GetMapLetter(int mapId)
{
    return mapId >= 0 && mapId < kMapCount ? kMapLetters[mapId] : "";
}

std::string FormatColor(const D3DCOLORVALUE& colour)
{
    return FormatString("%.2f %.2f %.2f %.2f", colour.r, colour.g, colour.b, colour.a);
}

// Builds the text from the flexible vertex format bits, then adds what the material and the skin
// data imply. A null mesh gives just the "S: " prefix.
std::string DescribeVertexFormat(Mesh* mesh)
{
    std::string text = "S: ";
    if (!mesh)
        return text;
    const DWORD format = mesh->GetVertexFormat();
    text += PositionKind(format);
    if (format & D3DFVF_NORMAL)
        text += "NORMAL ";
    if (format & D3DFVF_DIFFUSE)
        text += "COLOR0 ";
    if (format & D3DFVF_SPECULAR)
        text += "COLOR1 ";
    // Direct3D codes the size of a coordinate set in two bits, where 0 means 2 components, 1 means
    // 3, 2 means 4 and 3 means 1. The format 0x10112 has one set with code 1 and gives "S:
    // POSITION NORMAL TEXCOORD0(3) ".
    static const int kComponents[4] = {2, 3, 4, 1};
    // The count field is four bits wide and can hold up to 15, but the size codes fill only bits
    // 16 to 31. Without the limit of 8 the shift below would reach 32.
    const unsigned sets = std::min<unsigned>((format & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT, 8);
    for (unsigned i = 0; i < sets; ++i)
    {
        const unsigned code = (format >> (16 + 2 * i)) & 3;
        text += FormatString("TEXCOORD%i(%i) ", static_cast<int>(i), kComponents[code]);
    }
    // The format code has no flag for tangent frames, so the material decides whether they are
    // listed.
    const Material* material = mesh->GetMaterial();
    if (material && material->NeedsTangentFrames())
        text += " S: TANGENT BINORMAL ";
    if (!mesh->GetSkinData().empty())
        text += " S: TEXCOORD0(3) BLENDINDICES ";
    return text;
}

// Each mesh opens a bracket on its first line and closes it on its last. Between them, line holds
// text that is not yet pushed.
std::vector<std::string> ObjectInformationOverlay::Describe(GeomObject* object) const
{
    std::vector<std::string> lines;
    if (!object)
        return lines;
    const std::string& name = static_cast<Object*>(object)->GetName();
    lines.push_back("Object: " + name);
    const D3DXVECTOR3 position = *object->GetWorldPosition();
    lines.push_back(FormatString("Position: %f, %f, %f", position.x, position.y, position.z));
    lines.push_back(FormatString("Animation time: %f", object->GetAnimationPositionMs()));
    if (m_pCamera)
    {
        // Measured from the position copied by the last SetCamera call, so a camera moved since
        // then does not change the result.
        const D3DXVECTOR3 offset = position - m_vCameraPosition;
        lines.push_back(FormatString("Distance from camera: %f", D3DXVec3Length(&offset)));
    }
    if (Object* parent = object->GetParent())
        lines.push_back("Parent: " + parent->GetName());
    lines.push_back(FormatString("Visible: %s", object->IsVisible() ? "true" : "false"));

    for (unsigned i = 0; i < object->GetPartCount(); ++i)
    {
        Mesh* mesh = object->GetMesh(i);
        // An empty part is skipped but keeps its number, so the printed index still matches
        // GetMesh.
        if (!mesh)
            continue;
        std::string line = FormatString("Mesh %u: [faces: %u   vertices: %u", i, mesh->GetTriangleCount(),
                                        static_cast<unsigned>(mesh->GetVertexCount()));
        Material* material = mesh->GetMaterial();
        if (material)
        {
            line += "   material: " + material->GetName();
            line += "   maps: " + MapLetters(*material);
            lines.push_back(line);
            line = "   effect: " + material->GetEffectName();
        }
        lines.push_back(line);
        // Emptied so that a mesh without metadata ends in a line holding just "]".
        line.clear();
        // The line break at the end reaches the console only; DrawInformation strips it from the
        // text on screen.
        lines.push_back("   format: " + DescribeVertexFormat(mesh) + "\n");
        if (material)
        {
            const D3DMATERIAL9& colours = material->GetD3DMaterial();
            lines.push_back(FormatString("   material props: (D %s, A %s, S %s)",
                                         FormatColor(colours.Diffuse).c_str(),
                                         FormatColor(colours.Ambient).c_str(),
                                         FormatColor(colours.Specular).c_str()));
            if (!material->GetMetadata().is_null())
                line = "   metadata: " + MetadataText(*material);
        }
        lines.push_back(line + "]");
    }
    return lines;
}

void ObjectInformationOverlay::DrawInformation()
{
    // The batch shows the current description only: after a deselection
    // it is empty.
    m_Text.Clear();
    m_Lines.clear();
    if (!m_pSelected)
        return;
    CDebugInfo* debug = CDebugInfo::Instance();
    const std::vector<std::string> lines = Describe(m_pSelected);
    const float lineHeight = static_cast<float>(m_pFont->GetLineHeight());
    const D3DXVECTOR4 white(1.0f, 1.0f, 1.0f, 1.0f);
    for (const std::string& line : lines)
    {
        // The line is passed as an argument, because a percent sign in an object or material name
        // would otherwise be read as a format.
        debug->PrintConsole("%s", line.c_str());
        std::string shown = line;
        while (!shown.empty() && shown.back() == '\n')
            shown.pop_back();
        // The number of lines already stored gives the row, so the third line sits two line
        // heights below kTextY. This is why m_Lines is cleared together with the batch and
        // extended only after the text is placed.
        const D3DXVECTOR2 at(kTextX, kTextY + lineHeight * static_cast<float>(m_Lines.size()));
        m_Text.AddText(shown, &at, &white, 1.0f);
        m_Lines.push_back(shown);
    }
}
