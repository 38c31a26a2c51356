#pragma once
// The object-information overlay: the process-wide registry of every
// CObjectInformation (the information interface of geometry objects) and the
// tool that picks one of them on screen, hides or shows it and describes it.
//
// Registration needs no overlay: geometry objects add themselves while the
// scene loads, and the overlay itself (with its font) is made on first use of
// Instance. The selected object is what the controlled camera orbits around.
//
// Typical use by the application, once a device exists:
//   ObjectInformationOverlay* overlay = ObjectInformationOverlay::Instance();
//   overlay->SetCamera(camera);               // every frame, before clicks
//   overlay->HandleClick(0, x, y);            // left click: pick
//   overlay->HandleClick(1, x, y);            // right click: hide / show
//   overlay->DrawInformation();               // after CDebugInfo::Reset
//   overlay->Draw();                          // with the other overlays
// Main thread only.

#include <d3d9.h>
#include <d3dx9math.h>

#include <memory>
#include <string>
#include <vector>

#include "Engine/CachedText.h"
#include "Engine/PackedFont.h"

class Camera;
class CObjectInformation;
class GeomObject;
class Mesh;

class ObjectInformationOverlay
{
public:
    static constexpr const char* kFontFile = "NewFont.fnt";
    // Where Draw puts the description: top left corner, white.
    static constexpr float kTextX = 8.0f;
    static constexpr float kTextY = 8.0f;

    // The overlay, made on first call (loading its font) and kept until the
    // process ends.
    static ObjectInformationOverlay* Instance();
    // The overlay when it has been made, else null; makes nothing.
    static ObjectInformationOverlay* GetInstance();

    // ---- the registry (usable before the overlay exists) ---------------------
    // Appends the object (CObjectInformation's constructors call this).
    static void AddObject(CObjectInformation* info);
    // Removes the first occurrence. An object that leaves the registry also
    // leaves the selection, and its debug drawing is switched off.
    static void RemoveObject(CObjectInformation* info);
    // The same for an object being destroyed: its debug flags are no longer
    // there to switch off.
    static void ForgetObject(CObjectInformation* info);
    // Every registered object, in registration order.
    static const std::vector<CObjectInformation*>& GetObjects();

    // ---- selection -------------------------------------------------------------
    GeomObject* GetSelected() const { return m_pSelected; }
    // Switches the debug drawing (bits 0x3F) off on the previous selection
    // and on for the new one; null selects nothing.
    void SetSelected(GeomObject* object);
    // The world position of the selected object, or null: the centre the
    // controlled camera orbits around. Makes no overlay.
    static const D3DXVECTOR3* GetSelectedPosition();

    // Ignores null; else keeps the camera with copies of its matrices and
    // of its world position, which the description measures from: a camera
    // destroyed after the call is never read again.
    void SetCamera(Camera* camera);
    Camera* GetCamera() const { return m_pCamera; }
    const D3DXMATRIX& GetCameraView() const { return m_matView; }
    const D3DXMATRIX& GetCameraProjection() const { return m_matProjection; }
    const D3DXVECTOR3& GetCameraPosition() const { return m_vCameraPosition; }

    // Button 0 picks at (x, y) in viewport pixels, cycling from near to far
    // through the objects under a spot clicked again; button 1 hides or
    // shows the selected object with its geometry children; others nothing.
    void HandleClick(int button, int x, int y);
    int GetLastPickedIndex() const { return m_iLastPicked; }
    int GetLastPickX() const { return m_iLastPickX; }
    int GetLastPickY() const { return m_iLastPickY; }

    // Prints the description of the selected object on the debug console
    // and puts the same lines into the overlay's text batch.
    void DrawInformation();
    // Draws the text batch (the last description) at the top left.
    void Draw();
    // Loads the font file again (e.g. once a device exists) and points the
    // text batch at it.
    void ReloadFont();

    PackedFont& GetFont() { return *m_pFont; }
    CachedText& GetTextBatch() { return m_Text; }
    // The lines DrawInformation printed last, without line ends.
    const std::vector<std::string>& GetLines() const { return m_Lines; }

    // The description of one object, line by line, as DrawInformation
    // prints it. Malformed metadata is logged and shown with replacement
    // characters.
    std::vector<std::string> Describe(GeomObject* object) const;

private:
    ObjectInformationOverlay();
    ~ObjectInformationOverlay() = default;
    ObjectInformationOverlay(const ObjectInformationOverlay&) = delete;
    ObjectInformationOverlay& operator=(const ObjectInformationOverlay&) = delete;

    static void Unregister(CObjectInformation* info, bool alive);

    std::unique_ptr<PackedFont> m_pFont;
    CachedText m_Text;
    Camera* m_pCamera = nullptr;
    D3DXMATRIX m_matView;
    D3DXMATRIX m_matProjection;
    D3DXVECTOR3 m_vCameraPosition = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    int m_iLastPicked = -1;
    int m_iLastPickX = 0;
    int m_iLastPickY = 0;
    GeomObject* m_pSelected = nullptr;
    std::vector<std::string> m_Lines;
};

// The map letters of the description by map id (0 to 10), "" for others.
const char* GetMapLetter(int mapId);

// The vertex streams of a mesh: its flexible vertex format, the tangent
// stream when its material's technique reads one, the bone stream when it
// is skinned.
std::string DescribeVertexFormat(Mesh* mesh);

// "%.2f %.2f %.2f %.2f" of r, g, b, a.
std::string FormatColor(const D3DCOLORVALUE& colour);
