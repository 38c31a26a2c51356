#pragma once
// Occluders: invisible quads placed by the scene's author. Every frame each
// occluder the camera can see becomes an occlusion volume, the stump of the
// pyramid from the eye through the quad, bounded by the quad's own plane and
// four planes through the eye and the quad's edges. A mesh about to be drawn
// is skipped when its box lies wholly inside one volume.

#include <d3dx9math.h>

#include <vector>

class GeomObject;
class Camera;

// Used for both the occluder list (quad in object space, zero planes) and
// the volume list (quad in world space, the volume's bounding planes).
struct OccluderRecord
{
    D3DXVECTOR3 quad[4] = {};
    GeomObject* object = nullptr;
    D3DXPLANE planes[5] = {};
};

class COccluderManager
{
public:
    COccluderManager() = default;
    COccluderManager(const COccluderManager&) = delete;
    COccluderManager& operator=(const COccluderManager&) = delete;

    // Takes the quad from the object's first mesh box and switches the
    // manager on.
    void AddOccluder(GeomObject* object);
    // Rebuilds the volumes for the camera (not null).
    void Update(Camera* camera);
    // The same with the camera's published planes and position given;
    // worldOf gives an occluder object's world matrix (null, or a null
    // answer: the quad is already in world space).
    typedef const D3DXMATRIX* (*WorldMatrixOf)(GeomObject* object);
    void Update(const D3DXPLANE* frustumPlanes, const D3DXVECTOR3& cameraPosition, Camera* camera,
                WorldMatrixOf worldOf);
    // Appends an occluder with its quad in object space and switches the
    // manager on.
    void AddOccluderQuad(GeomObject* object, const D3DXVECTOR3 quad[4]);
    void Enable() { m_bEnabled = true; }
    void Disable() { m_bEnabled = false; }
    bool IsEnabled() const { return m_bEnabled; }
    // On, and a camera has been given.
    bool IsActive() const { return m_bEnabled && m_pCamera != nullptr; }
    Camera* GetCamera() const { return m_pCamera; }
    const std::vector<OccluderRecord>& GetOccluders() const { return m_Occluders; }
    const std::vector<OccluderRecord>& GetVolumes() const { return m_Volumes; }

    // True when the world-space box lies wholly inside one of this frame's
    // volumes: no corner on the positive side of any of its planes.
    bool IsBoxOccluded(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax) const;
    // Same for a box given in object space with its world matrix.
    bool IsBoxOccluded(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, const D3DXMATRIX& world) const;

    // The quad corners of an occluder whose object-space box is min..max.
    static void MakeQuad(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, D3DXVECTOR3 quad[4]);
    // The volume of a world-space quad seen from eye; false (no volume)
    // when the quad lies wholly outside one frustum plane.
    static bool BuildVolume(const D3DXVECTOR3 quad[4], const D3DXPLANE* frustumPlanes,
                            const D3DXVECTOR3& eye, OccluderRecord* volume);
    // The eight corners, in world space, lie inside the volume.
    static bool IsInsideVolume(const D3DXVECTOR3 corners[8], const OccluderRecord& volume);

private:
    std::vector<OccluderRecord> m_Occluders;
    std::vector<OccluderRecord> m_Volumes;
    bool m_bEnabled = false;
    const D3DXPLANE* m_pFrustumPlanes = nullptr;
    D3DXVECTOR3 m_vCameraPosition{0.0f, 0.0f, 0.0f};
    Camera* m_pCamera = nullptr;
};
