// Sends a realistic stream of device states through the render-state cache
// (a few materials' render, texture-stage and sampler states and a world
// transform for every object, view and projection once per frame, an
// overlay in a save level) and prints how many calls were asked for, how
// many reached the device and what a call costs, with the cache and
// straight to the device.
//
//   RenderStateBenchmark [--frames N] [--objects N]

#include "Engine/RenderStateManager.h"

#include "DeviceProxy.h"
#include "GraphicsTestDevice.h"

#include <d3dx9math.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
struct TState
{
    enum EKind
    {
        RENDER,
        STAGE,
        SAMPLER
    } Kind;
    DWORD dwA;  // state, stage or sampler
    DWORD dwB;  // stage or sampler state type
    DWORD dwValue;
};

using Material = std::vector<TState>;

// Six materials of the kind the scene draws: opaque, alpha-tested,
// blended, additive, two- and three-texture passes.
std::vector<Material> MakeMaterials()
{
    std::vector<Material> materials;
    for (int i = 0; i < 6; ++i)
    {
        Material m;
        const bool blended = i == 2 || i == 3;
        auto rs = [&](D3DRENDERSTATETYPE s, DWORD v) { m.push_back({TState::RENDER, DWORD(s), 0, v}); };
        rs(D3DRS_ALPHABLENDENABLE, blended);
        rs(D3DRS_SRCBLEND, blended ? D3DBLEND_SRCALPHA : D3DBLEND_ONE);
        rs(D3DRS_DESTBLEND, i == 3 ? D3DBLEND_ONE : blended ? D3DBLEND_INVSRCALPHA : D3DBLEND_ZERO);
        rs(D3DRS_ZWRITEENABLE, !blended);
        rs(D3DRS_ALPHATESTENABLE, i == 1);
        rs(D3DRS_ALPHAREF, i == 1 ? 128 : 0);
        rs(D3DRS_CULLMODE, i == 1 ? D3DCULL_NONE : D3DCULL_CCW);
        rs(D3DRS_LIGHTING, i != 3);
        rs(D3DRS_SPECULARENABLE, i == 4);
        rs(D3DRS_FOGENABLE, FALSE);
        rs(D3DRS_ZENABLE, TRUE);
        const DWORD stages = 1 + i % 3;
        for (DWORD stage = 0; stage < stages; ++stage)
        {
            auto tss = [&](D3DTEXTURESTAGESTATETYPE t, DWORD v) { m.push_back({TState::STAGE, stage, DWORD(t), v}); };
            tss(D3DTSS_COLOROP, stage == 0 ? D3DTOP_MODULATE : D3DTOP_MODULATE2X);
            tss(D3DTSS_COLORARG1, D3DTA_TEXTURE);
            tss(D3DTSS_COLORARG2, stage == 0 ? D3DTA_DIFFUSE : D3DTA_CURRENT);
            tss(D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
            tss(D3DTSS_ALPHAARG1, stage == 0 ? D3DTA_TEXTURE : D3DTA_CURRENT);
            tss(D3DTSS_TEXCOORDINDEX, stage);
            tss(D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
            auto samp = [&](D3DSAMPLERSTATETYPE t, DWORD v) { m.push_back({TState::SAMPLER, stage, DWORD(t), v}); };
            samp(D3DSAMP_ADDRESSU, i == 5 ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP);
            samp(D3DSAMP_ADDRESSV, i == 5 ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP);
            samp(D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
            samp(D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
            samp(D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
        }
        m.push_back({TState::STAGE, stages, DWORD(D3DTSS_COLOROP), D3DTOP_DISABLE});
        m.push_back({TState::STAGE, stages, DWORD(D3DTSS_ALPHAOP), D3DTOP_DISABLE});
        materials.push_back(m);
    }
    return materials;
}

// Counts the state calls that reach the device.
class CCountingDevice : public CDeviceProxy
{
public:
    using CDeviceProxy::CDeviceProxy;
    unsigned long long m_ullCalls = 0;
    HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE s, DWORD v) override
    {
        ++m_ullCalls;
        return CDeviceProxy::SetRenderState(s, v);
    }
    HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE t, DWORD v) override
    {
        ++m_ullCalls;
        return CDeviceProxy::SetTextureStageState(stage, t, v);
    }
    HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE t, DWORD v) override
    {
        ++m_ullCalls;
        return CDeviceProxy::SetSamplerState(sampler, t, v);
    }
    HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE t, const D3DMATRIX* m) override
    {
        ++m_ullCalls;
        return CDeviceProxy::SetTransform(t, m);
    }
};

// Where a frame's calls go: through the cache, or straight to a device.
struct CSink
{
    CRenderStateManager* pManager = nullptr;
    IDirect3DDevice9* pDevice = nullptr;

    void Apply(const TState& s) const
    {
        if (pManager)
        {
            switch (s.Kind)
            {
            case TState::RENDER: pManager->SetRenderState(D3DRENDERSTATETYPE(s.dwA), s.dwValue); break;
            case TState::STAGE:
                pManager->SetTextureStageState(s.dwA, D3DTEXTURESTAGESTATETYPE(s.dwB), s.dwValue);
                break;
            case TState::SAMPLER: pManager->SetSamplerState(s.dwA, D3DSAMPLERSTATETYPE(s.dwB), s.dwValue); break;
            }
            return;
        }
        switch (s.Kind)
        {
        case TState::RENDER: pDevice->SetRenderState(D3DRENDERSTATETYPE(s.dwA), s.dwValue); break;
        case TState::STAGE: pDevice->SetTextureStageState(s.dwA, D3DTEXTURESTAGESTATETYPE(s.dwB), s.dwValue); break;
        case TState::SAMPLER: pDevice->SetSamplerState(s.dwA, D3DSAMPLERSTATETYPE(s.dwB), s.dwValue); break;
        }
    }
    void Transform(D3DTRANSFORMSTATETYPE t, const D3DMATRIX* m) const
    {
        if (pManager)
            pManager->SetTransform(t, m);
        else
            pDevice->SetTransform(t, m);
    }
    void Push() const
    {
        if (pManager)
            pManager->PushStates();
    }
    void Pop() const
    {
        if (pManager)
            pManager->PopStates();
    }
};

// Runs the frames; returns the number of calls asked for.
unsigned long long RunFrames(const CSink& sink, const std::vector<Material>& materials, int frames, int objects)
{
    unsigned long long requested = 0;
    D3DXMATRIX view, projection, world;
    D3DXMatrixPerspectiveFovLH(&projection, 0.8f, 1.333f, 1.0f, 1000.0f);
    const TState overlay[] = {
        {TState::RENDER, D3DRS_ZENABLE, 0, FALSE},       {TState::RENDER, D3DRS_ALPHABLENDENABLE, 0, TRUE},
        {TState::RENDER, D3DRS_SRCBLEND, 0, D3DBLEND_SRCALPHA}, {TState::RENDER, D3DRS_DESTBLEND, 0, D3DBLEND_INVSRCALPHA},
        {TState::STAGE, 0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {TState::SAMPLER, 0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP},
    };
    for (int frame = 0; frame < frames; ++frame)
    {
        D3DXMatrixTranslation(&view, 0.0f, 0.0f, float(frame));
        sink.Transform(D3DTS_VIEW, &view);
        sink.Transform(D3DTS_PROJECTION, &projection);
        requested += 2;
        for (int object = 0; object < objects; ++object)
        {
            // A render queue sorted by material: runs of objects share one.
            const Material& material = materials[(object * int(materials.size())) / objects];
            const bool saved = object % 8 == 7;  // some draws must leave the states as they found them
            if (saved)
                sink.Push();
            for (const TState& s : material)
                sink.Apply(s);
            D3DXMatrixTranslation(&world, float(object), 0.0f, 0.0f);
            sink.Transform(D3DTS_WORLD, &world);
            requested += material.size() + 1;
            if (saved)
            {
                sink.Apply({TState::RENDER, D3DRS_CULLMODE, 0, D3DCULL_CW});
                ++requested;
                sink.Pop();
            }
        }
        sink.Push();
        for (const TState& s : overlay)
            sink.Apply(s);
        requested += sizeof(overlay) / sizeof(overlay[0]);
        sink.Pop();
    }
    return requested;
}

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return double(to.QuadPart - from.QuadPart) / double(frequency.QuadPart);
}

double NanosecondsPerCall(const CSink& sink, const std::vector<Material>& materials, int frames, int objects)
{
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    unsigned long long calls = RunFrames(sink, materials, frames, objects);
    QueryPerformanceCounter(&end);
    return calls ? Seconds(start, end) * 1e9 / double(calls) : 0.0;
}
}

int main(int argc, char** argv)
{
    int frames = 300;
    int objects = 200;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (!std::strcmp(argv[i], "--frames"))
            frames = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--objects"))
            objects = std::atoi(argv[i + 1]);
    }
    if (frames < 1 || objects < 1)
    {
        std::fprintf(stderr, "usage: RenderStateBenchmark [--frames N] [--objects N]\n");
        return 2;
    }

    CTestDevice device;
    const bool real = device.Create(64, 64, true);
    CCountingDevice counting(real ? device.Device() : nullptr);
    // Without a device the calls end in a device that does nothing.
    CDeviceProxy nothing;
    IDirect3DDevice9* target = real ? device.Device() : static_cast<IDirect3DDevice9*>(&nothing);
    const std::vector<Material> materials = MakeMaterials();
    CRenderStateManager* manager = CRenderStateManager::Instance();

    // Counts, through a counting device.
    manager->SetDevice(&counting);
    counting.m_ullCalls = 0;
    const unsigned long long requested = RunFrames(CSink{manager, nullptr}, materials, frames, objects);
    const unsigned long long sent = counting.m_ullCalls;

    // Times, on the device itself: once through the cache, once straight.
    manager->SetDevice(target);
    const double cached = NanosecondsPerCall(CSink{manager, nullptr}, materials, frames, objects);
    const double direct = NanosecondsPerCall(CSink{nullptr, target}, materials, frames, objects);
    manager->SetDevice(nullptr);

    std::printf("Render-state cache: %d frames, %d objects, %zu materials, %s\n", frames, objects, materials.size(),
                real ? "Direct3D 9 device" : "no device (calls end in a stub)");
    std::printf("  calls requested:       %llu\n", requested);
    std::printf("  calls sent to device:  %llu (%.1f %%)\n", sent, requested ? 100.0 * double(sent) / double(requested) : 0.0);
    std::printf("  through the cache:     %.1f ns per requested call\n", cached);
    std::printf("  straight to device:    %.1f ns per call\n", direct);
    // The cache may only hold calls back, and the stream changes states.
    if (sent == 0 || sent > requested)
    {
        std::fprintf(stderr, "the cache sent %llu of %llu calls\n", sent, requested);
        return 1;
    }
    return 0;
}
