#pragma once
// Post-processing. The application draws its scene into an off-screen
// floating-point target instead of the back buffer; COffscreenRendering then
// puts that image on the screen through its own copy of the effect
// "Posteffect" and runs the chain of post effects (the bloom) over it.
//
// Every frame, inside the device's scene:
//   if (offscreen.IsReady()) offscreen.BeginRender();
//   ... the scene ...
//   offscreen.EndRender();
//   offscreen.Render();       // the image and the post effects, on the back buffer
//   ... overlays and text ...
// When BeginRender returns false the scene goes straight to the back buffer
// and Render leaves it alone.
//
// A target that cannot be bound (around a device reset, for example) costs
// only the frames in which it fails: the next frame tries again, and while
// the failures go on the tries are spread further apart (at most 64 frames).
// Only a failed Init (no "Posteffect" effect, or no target of the format)
// switches post-processing off for the run.
//
// The tuning bindings made under the prefix point at these objects: the
// tuning control must not call them once the objects are gone. Main thread
// only.

#include "Engine/Effect.h"
#include "Engine/RenderToTexture.h"

#include <d3d9.h>
#include <d3dx9math.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TuningControl;

// The base of every post effect: a named object that is initialised, given
// its input texture, asked for the texture the next post effect gets, and
// rendered onto the current render target.
class Posteffect
{
public:
    Posteffect() = default;
    explicit Posteffect(const std::string& name) : m_strName(name) {}
    virtual ~Posteffect() = default;
    Posteffect(const Posteffect&) = delete;
    Posteffect& operator=(const Posteffect&) = delete;

    // width and height of the scene image; the tuning prefix ends with the
    // post effect's name.
    virtual bool Init(UINT width, UINT height, TuningControl* tuning, const std::string& prefix) = 0;
    virtual void SetInputTexture(IDirect3DTexture9* texture) { m_pInputTexture = texture; }
    // The base hands on its input.
    virtual IDirect3DTexture9* GetOutputTexture() { return m_pInputTexture; }
    virtual void Render() {}

    const std::string& GetName() const { return m_strName; }
    bool IsInitialised() const { return m_bInitialised; }
    IDirect3DTexture9* GetInputTexture() const { return m_pInputTexture; }

protected:
    std::string m_strName = "Effect";
    bool m_bInitialised = false;
    IDirect3DTexture9* m_pInputTexture = nullptr;  // not owned
};

// Spaces out new tries of something that keeps failing, counted in frames:
// the first failure is tried again at the next frame, and each further one
// in a row doubles the frames waited, up to kMaxWait. A success starts over.
class CRetryPacing
{
public:
    static constexpr uint32_t kMaxWait = 64;

    // Whether this frame may try; a frame that may not counts down the wait.
    bool ShouldTry();
    void OnFailure();
    void OnSuccess() { m_uFailures = 0; m_uWait = 0; }
    uint32_t GetFailures() const { return m_uFailures; }

private:
    uint32_t m_uFailures = 0;
    uint32_t m_uWait = 0;
};

class COffscreenRendering
{
public:
    COffscreenRendering() = default;
    ~COffscreenRendering() = default;
    COffscreenRendering(const COffscreenRendering&) = delete;
    COffscreenRendering& operator=(const COffscreenRendering&) = delete;

    // Makes the scene target (A16B16G16R16F, the size given, sharing the
    // primary depth buffer) on the render-state manager's device and takes a
    // copy of the effect "Posteffect". False, for the rest of the run, when
    // either cannot be had. The size, prefix and tuning control are kept in
    // any case; the post effects added later are initialised with them.
    bool Init(UINT width, UINT height, TuningControl* tuning, const std::string& prefix);
    bool IsReady() const { return m_bInitialised && !m_bFailed; }
    // True when the scene now goes into the target.
    bool BeginRender();
    // Puts the back buffer back and hands the target's texture along the
    // chain.
    void EndRender();
    // Clears the back buffer and draws this frame's scene image onto it,
    // then every post effect. Nothing when the scene did not go into the
    // target this frame.
    void Render();
    // Initialises the post effect when it is not yet, with the kept size,
    // tuning control and prefix + "." + its name; one that fails is left out.
    void AddPosteffect(std::shared_ptr<Posteffect> posteffect);
    // Sets the technique variable "exposure" (the shipped effect has none).
    void SetExposure(float exposure);

    // The shift of the sampling point that makes a pixel of the screen read
    // the centre of the same texel of a target of that size (see Init).
    static D3DXVECTOR4 GetTexelOffset(UINT width, UINT height);

    bool HasFailed() const { return m_bFailed; }
    // The last BeginRender put the scene into the target.
    bool IsSceneInTarget() const { return m_bSceneInTarget; }
    UINT GetWidth() const { return m_uWidth; }
    UINT GetHeight() const { return m_uHeight; }
    const std::string& GetPrefix() const { return m_strPrefix; }
    TuningControl* GetTuning() const { return m_pTuning; }
    CRenderToTexture& GetTarget() { return m_Target; }
    Technique& GetTechnique() { return m_Technique; }
    const std::vector<std::shared_ptr<Posteffect>>& GetPosteffects() const { return m_Posteffects; }
    const CRetryPacing& GetRetryPacing() const { return m_Retry; }

private:
    bool m_bInitialised = false;
    bool m_bFailed = false;
    CRenderToTexture m_Target;
    Effect m_Effect;
    Technique m_Technique;
    UINT m_uWidth = 0;
    UINT m_uHeight = 0;
    std::string m_strPrefix;
    TuningControl* m_pTuning = nullptr;
    std::vector<std::shared_ptr<Posteffect>> m_Posteffects;
    bool m_bSceneInTarget = false;
    CRetryPacing m_Retry;
};
