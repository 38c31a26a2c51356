// The object-information overlay: its registry of information interfaces,
// the selection with its debug drawing, picking by click and the font and
// text batch of the description.

#include "Engine/ObjectInformationOverlay.h"

#include <algorithm>

#include "Engine/Camera.h"
#include "Engine/ControlledCamera.h"
#include "Engine/GeomObject.h"
#include "Engine/Log.h"

namespace
{
// Never destroyed: objects may leave it during the process's own teardown.
std::vector<CObjectInformation*>& Registry()
{
    static std::vector<CObjectInformation*>* s_pObjects = new std::vector<CObjectInformation*>;
    return *s_pObjects;
}

ObjectInformationOverlay* g_pObjectInformationOverlay = nullptr;

struct SPickHit
{
    float fDistance;
    int iIndex;
};
}  // namespace

ObjectInformationOverlay* ObjectInformationOverlay::Instance()
{
    // Lives to the end of the process: the controlled camera reads its
    // selection from a timer until then.
    if (!g_pObjectInformationOverlay)
        g_pObjectInformationOverlay = new ObjectInformationOverlay;
    return g_pObjectInformationOverlay;
}

ObjectInformationOverlay* ObjectInformationOverlay::GetInstance()
{
    return g_pObjectInformationOverlay;
}

ObjectInformationOverlay::ObjectInformationOverlay() : m_pFont(std::make_unique<PackedFont>())
{
    D3DXMatrixIdentity(&m_matView);
    D3DXMatrixIdentity(&m_matProjection);
    ReloadFont();
    CControlledCamera::SetOrbitCentreSource(&ObjectInformationOverlay::GetSelectedPosition);
}

// ---- registry ------------------------------------------------------------------------

void ObjectInformationOverlay::AddObject(CObjectInformation* info)
{
    if (info)
        Registry().push_back(info);
}

void ObjectInformationOverlay::RemoveObject(CObjectInformation* info)
{
    Unregister(info, true);
}

void ObjectInformationOverlay::ForgetObject(CObjectInformation* info)
{
    Unregister(info, false);
}

void ObjectInformationOverlay::Unregister(CObjectInformation* info, bool alive)
{
    std::vector<CObjectInformation*>& objects = Registry();
    auto it = std::find(objects.begin(), objects.end(), info);
    if (it == objects.end())
        return;
    objects.erase(it);

    ObjectInformationOverlay* overlay = g_pObjectInformationOverlay;
    if (!overlay)
        return;
    // Indices after the removed entry have moved: the next click at the
    // same spot starts again at the nearest object.
    overlay->m_iLastPicked = -1;
    // Only the pointer is compared here: a dying object's GeomObject part
    // is already gone.
    GeomObject* selected = overlay->m_pSelected;
    if (selected && static_cast<CObjectInformation*>(selected) == info)
    {
        if (alive)
            selected->HideAllDebugInfo();
        overlay->m_pSelected = nullptr;
    }
}

const std::vector<CObjectInformation*>& ObjectInformationOverlay::GetObjects()
{
    return Registry();
}

// ---- selection ---------------------------------------------------------------------------

void ObjectInformationOverlay::SetSelected(GeomObject* object)
{
    if (m_pSelected)
        m_pSelected->HideAllDebugInfo();
    m_pSelected = object;
    if (m_pSelected)
        m_pSelected->ShowAllDebugInfo();
}

const D3DXVECTOR3* ObjectInformationOverlay::GetSelectedPosition()
{
    ObjectInformationOverlay* overlay = g_pObjectInformationOverlay;
    if (!overlay || !overlay->m_pSelected)
        return nullptr;
    return overlay->m_pSelected->GetWorldPosition();
}

void ObjectInformationOverlay::SetCamera(Camera* camera)
{
    if (!camera)
        return;
    m_pCamera = camera;
    m_matView = camera->GetView();
    m_matProjection = camera->GetProjection();
    m_vCameraPosition = *camera->GetWorldPosition();
}

void ObjectInformationOverlay::HandleClick(int button, int x, int y)
{
    if (button == 1)
    {
        if (!m_pSelected)
            return;
        const bool visible = !m_pSelected->IsVisible();
        m_pSelected->SetVisible(visible, false);
        for (Object* child : m_pSelected->GetChildren())
            if (GeomObject* geom = dynamic_cast<GeomObject*>(child))
                geom->SetVisible(visible, true);
        return;
    }
    if (button != 0)
        return;

    if (x != m_iLastPickX || y != m_iLastPickY)
        m_iLastPicked = -1;
    // A click outside the viewport (negative window coordinates) finds
    // nothing under it.
    if (x < 0 || y < 0)
        return;

    const std::vector<CObjectInformation*>& objects = Registry();
    std::vector<SPickHit> hits;
    for (size_t i = 0; i < objects.size(); ++i)
    {
        CObjectInformation* info = objects[i];
        if (!info->m_bEnabled)
            continue;
        float distance = 0.0f;
        if (info->Pick(static_cast<unsigned>(x), static_cast<unsigned>(y), &distance) && distance > 0.0f)
            hits.push_back({distance, static_cast<int>(i)});
    }
    if (hits.empty())
        return;
    std::stable_sort(hits.begin(), hits.end(),
                     [](const SPickHit& a, const SPickHit& b) { return a.fDistance < b.fDistance; });

    size_t chosen = 0;
    for (size_t i = 0; i < hits.size(); ++i)
        if (hits[i].iIndex == m_iLastPicked)
        {
            chosen = (i + 1) % hits.size();
            break;
        }
    m_iLastPicked = hits[chosen].iIndex;

    GeomObject* object = dynamic_cast<GeomObject*>(objects[static_cast<size_t>(m_iLastPicked)]);
    if (object && object == m_pSelected)
    {
        object->HideAllDebugInfo();
        m_pSelected = nullptr;
        return;
    }
    SetSelected(object);
    m_iLastPickX = x;
    m_iLastPickY = y;
}

// ---- font and text batch ---------------------------------------------------------------

void ObjectInformationOverlay::ReloadFont()
{
    // A failed attempt may leave a partly filled table behind.
    m_pFont->Release();
    if (!m_pFont->LoadFromFile(kFontFile))
    {
        m_pFont->Release();
        LogPrintf("ObjectInformationOverlay: FAILED to load font %s\n", kFontFile);
    }
    m_Text.Clear();
    m_Text.SetFont(m_pFont.get());
}

void ObjectInformationOverlay::Draw()
{
    if (m_pFont->GetTexture())
        m_Text.Draw();
}
