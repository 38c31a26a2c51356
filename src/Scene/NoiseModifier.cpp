// Gradient noise and the noise coordinate with the three matrix modifiers
// built on it (translation, rotation, scaling).

#include "Engine/NoiseModifier.h"

#include <cmath>
#include <cstdint>

namespace
{
// Fades shorter than this are applied at once, and rotation angles no larger than this leave their
// axis matrix at identity.
constexpr float kEpsilon = 1.1920929e-7f;
// The smallest normal float marks time offsets not taken over yet.
constexpr float kOffsetsPending = 1.1754944e-38f;

const uint8_t kPermutation[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103,
    30,  69,  142, 8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,
    197, 62,  94,  252, 219, 203, 117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174,
    20,  125, 136, 171, 168, 68,  175, 74,  165, 71,  134, 139, 48,  27,  166, 77,  146, 158, 231,
    83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,  55,  46,  245, 40,  244, 102, 143,
    54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,  18,  169, 200, 196,
    135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250, 124,
    123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,
    182, 189, 28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101,
    155, 167, 43,  172, 9,   129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185,
    112, 104, 218, 246, 97,  228, 251, 34,  242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,
    51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,  181, 199, 106, 157, 184, 84,  204, 176,
    115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114, 67,  29,  24,  72,  243,
    141, 128, 195, 78,  66,  215, 61,  156, 180};

// The table is laid out twice so that ImprovedNoise can add to an index without wrapping it. The
// largest index it forms is 255 + 255 + 1 = 511, the last entry.
const int* Permutation()
{
    static int p[512];
    static bool built = false;
    if (!built)
    {
        for (int i = 0; i < 512; ++i)
            p[i] = kPermutation[i & 255];
        built = true;
    }
    return p;
}

// The curve runs from 0 to 1 with zero slope and zero curvature at both ends, so neighbouring
// lattice cells join without a visible crease. At 0.5 it gives 0.125 * 4 = 0.5.
float Fade(float t)
{
    return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
}

float LerpF(float t, float a, float b)
{
    return a + t * (b - a);
}

// The low four bits of the hash choose a gradient direction, and the result is its dot product
// with the offset from the corner. A hash of 5 takes u = x and v = z and negates u, giving z - x.
float Grad(int hash, float x, float y, float z)
{
    const int h = hash & 15;
    const float u = h < 8 ? x : y;
    const float v = h < 4 ? y : (h == 12 || h == 14) ? x : z;
    return ((h & 1) == 0 ? u : -u) + ((h & 2) == 0 ? v : -v);
}

}  // namespace

float NoiseTime(double t)
{
    // The lattice repeats every 256 units, so the time can be taken modulo
    // that span in double and still show the same noise; a float of the
    // whole time would step coarser and coarser over a long run.
    if (!std::isfinite(t))
        return 0.0f;
    t = std::fmod(t, kNoisePeriod);
    // fmod keeps the sign of its input, so -1 stays -1 and becomes 255 here, the same place in the
    // repeating lattice.
    if (t < 0.0)
        t += kNoisePeriod;
    return static_cast<float>(t);
}

namespace
{
void ApplyWorld(Object* object, const D3DXMATRIX& world)
{
    object->SetWorldMatrix(world);
    if (object->IsStatic())
        object->MakeDynamic();
}
}  // namespace

float ImprovedNoise(float x, float y, float z)
{
    // Infinity and NaN cannot be converted to a table index. Zero means no displacement for the
    // callers.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
        return 0.0f;
    const int* p = Permutation();
    // Rounding goes down, not towards zero, so cells stay continuous across the origin: -0.25 lies
    // in cell -1, masked to 255, with a fraction of 0.75. The 64-bit step accepts coordinates
    // beyond the range of int.
    const float fx = floorf(x), fy = floorf(y), fz = floorf(z);
    const int X = static_cast<int>(static_cast<int64_t>(fx) & 255);
    const int Y = static_cast<int>(static_cast<int64_t>(fy) & 255);
    const int Z = static_cast<int>(static_cast<int64_t>(fz) & 255);
    x -= fx;
    y -= fy;
    z -= fz;
    const float u = Fade(x), v = Fade(y), w = Fade(z);
    // The sums chain the table through X, Y and Z to hash the cell's corners: A and B are the two
    // X sides, the second letter picks the Y side, and a further + 1 picks the far Z side. The
    // blend then goes along x, y and z in turn. At whole-number coordinates the result is 0,
    // because the offset from the chosen corner is zero.
    const int A = p[X] + Y, AA = p[A] + Z, AB = p[A + 1] + Z;
    const int B = p[X + 1] + Y, BA = p[B] + Z, BB = p[B + 1] + Z;
    return LerpF(w,
                 LerpF(v, LerpF(u, Grad(p[AA], x, y, z), Grad(p[BA], x - 1, y, z)),
                       LerpF(u, Grad(p[AB], x, y - 1, z), Grad(p[BB], x - 1, y - 1, z))),
                 LerpF(v, LerpF(u, Grad(p[AA + 1], x, y, z - 1), Grad(p[BA + 1], x - 1, y, z - 1)),
                       LerpF(u, Grad(p[AB + 1], x, y - 1, z - 1), Grad(p[BB + 1], x - 1, y - 1, z - 1))));
}

// Each axis is displaced by noise over the other two coordinates and time. Points that differ only
// in x therefore get the same shift along x.
D3DXVECTOR3 NoiseDisplacePoint(const D3DXVECTOR3& p, float time, float timeScale, float spaceScale,
                               float ax, float ay, float az)
{
    const float s = spaceScale, kt = timeScale * time;
    return D3DXVECTOR3(p.x + ImprovedNoise(s * p.y, s * p.z, kt) * ax,
                       p.y + ImprovedNoise(s * p.x, s * p.z, kt) * ay,
                       p.z + ImprovedNoise(s * p.x, s * p.y, kt) * az);
}

CNoiseCoord::CNoiseCoord()
    : m_TimerX(1.0f, 0.0, GetGlobalTimer()),
      m_TimerY(1.0f, 0.0, GetGlobalTimer()),
      m_TimerZ(1.0f, 0.0, GetGlobalTimer()),
      m_vTimeOffset(kOffsetsPending, kOffsetsPending, kOffsetsPending),
      m_vPosition(0.0f, 0.0f, 0.0f),
      m_vScale(0.0f, 0.0f, 0.0f),
      m_vPendingTimeOffset(0.0f, 0.0f, 0.0f),
      m_vAmplitude(0.0f, 0.0f, 0.0f),
      m_vRangeLow(0.0f, 0.0f, 0.0f),
      m_FadeTimer(1.0f, 0.0, GetGlobalTimer())
{
}

D3DXVECTOR3 CNoiseCoord::Evaluate()
{
    // The pending offset is taken over on the first evaluation. After that x normally no longer
    // holds the marker, and a later SetTimeOffset has no effect on the running noise.
    if (m_vTimeOffset.x == kOffsetsPending)
        m_vTimeOffset = m_vPendingTimeOffset;

    const float tx = NoiseTime(m_TimerX.GetTime() + m_vTimeOffset.x);
    const float ty = NoiseTime(m_TimerY.GetTime() + m_vTimeOffset.y);
    const float tz = NoiseTime(m_TimerZ.GetTime() + m_vTimeOffset.z);
    const float px = m_vPosition.x * m_vScale.x;
    const float py = m_vPosition.y * m_vScale.y;
    const float pz = m_vPosition.z * m_vScale.z;

    // Time goes into a different argument for each axis, so the three values can differ even when
    // the positions and the clocks agree.
    float v[3] = {0.0f, 0.0f, 0.0f};
    if (m_bAxisEnabled[0])
        v[0] = ImprovedNoise(py, pz, tx);
    if (m_bAxisEnabled[1])
        v[1] = ImprovedNoise(px, ty, pz);
    if (m_bAxisEnabled[2])
        v[2] = ImprovedNoise(tz, px, py);

    // A disabled axis stays 0 in every mode.
    for (int i = 0; i < 3; ++i)
    {
        if (!m_bAxisEnabled[i])
            continue;
        // Noise of about -1 to 1 is moved to 0 to 1 before a range is applied. With low 2 and high
        // 6, a noise value of -0.5 becomes 0.25 and then 3. In range mode m_vAmplitude holds the
        // high end.
        if (!m_bSigned)
            v[i] = (v[i] + 1.0f) * 0.5f;
        if (m_bRangeMode)
            v[i] = m_vRangeLow[i] + (m_vAmplitude[i] - m_vRangeLow[i]) * v[i];
        else
            v[i] *= m_vAmplitude[i];
    }

    // FadeTo runs this timer at 1 / duration, so it reads 1 when the fade is over. The weight
    // itself moves only when Evaluate is called.
    if (m_bFading)
    {
        const float t = static_cast<float>(m_FadeTimer.GetTime());
        if (t < 1.0f)
        {
            m_fWeight = m_fFadeFrom + (m_fFadeTo - m_fFadeFrom) * t;
        }
        else
        {
            m_bFading = false;
            m_fWeight = m_fFadeTo;
        }
    }
    // The weight multiplies the finished values, the low end of a range included: a range of 2 to
    // 6 at weight 0.5 yields 1 to 3.
    return D3DXVECTOR3(v[0], v[1], v[2]) * m_fWeight;
}

void CNoiseCoord::SetSpeed(float x, float y, float z)
{
    m_TimerX.SetSpeed(x);
    m_TimerY.SetSpeed(y);
    m_TimerZ.SetSpeed(z);
}

D3DXVECTOR3 CNoiseCoord::GetSpeed()
{
    return D3DXVECTOR3(static_cast<float>(m_TimerX.GetSpeed()), static_cast<float>(m_TimerY.GetSpeed()),
                       static_cast<float>(m_TimerZ.GetSpeed()));
}

void CNoiseCoord::SetTimeOffset(float x, float y, float z)
{
    m_vPendingTimeOffset = D3DXVECTOR3(x, y, z);
}

// Axes are switched on here but not off. One enabled earlier stays enabled with amplitude 0 and
// contributes 0.
void CNoiseCoord::SetAmplitude(float x, float y, float z)
{
    m_bSigned = true;
    m_bRangeMode = false;
    m_vAmplitude = D3DXVECTOR3(x, y, z);
    for (int i = 0; i < 3; ++i)
        if (std::fabs(m_vAmplitude[i]) > 1e-6f)
            m_bAxisEnabled[i] = true;
}

// The high end shares its storage with the amplitude, so this and SetAmplitude replace each
// other's settings; the last call decides the mode.
void CNoiseCoord::SetRange(const D3DXVECTOR3& high, const D3DXVECTOR3& low)
{
    m_bSigned = false;
    m_bRangeMode = true;
    m_vAmplitude = high;
    m_vRangeLow = low;
    for (int i = 0; i < 3; ++i)
        if (std::fabs(high[i]) > 1e-6f || std::fabs(low[i]) > 1e-6f)
            m_bAxisEnabled[i] = true;
}

void CNoiseCoord::GetRange(D3DXVECTOR3* low, D3DXVECTOR3* high) const
{
    if (low)
        *low = m_vRangeLow;
    if (high)
        *high = m_vAmplitude;
}

void CNoiseCoord::FadeTo(float target, float duration)
{
    if (duration < kEpsilon)
    {
        m_fWeight = target;
        m_bFading = false;
        return;
    }
    // Starting from the current weight lets a new fade interrupt a running one without a jump. For
    // a duration of 2 the timer speed is 0.5, so a fade from 1 to 0 stands at 0.5 after one
    // second.
    m_fFadeFrom = m_fWeight;
    m_fFadeTo = target;
    m_bFading = true;
    m_FadeTimer.SetTime(0.0f);
    m_FadeTimer.SetSpeed(1.0f / duration);
}

void CNoiseTranslation::Apply(Object* object)
{
    const D3DXVECTOR3 v = Evaluate();
    D3DXMATRIX translation, world;
    D3DXMatrixTranslation(&translation, v.x, v.y, v.z);
    // The translation comes after the world matrix, so the offset is along the world axes whatever
    // the object's rotation.
    D3DXMatrixMultiply(&world, &object->GetWorldMatrix(), &translation);
    ApplyWorld(object, world);
}

void CNoiseRotation::Apply(Object* object)
{
    // The object's world position becomes the noise position, replacing one set before. With a
    // nonzero position scale, objects in different places turn differently.
    SetPosition(*reinterpret_cast<const D3DXVECTOR3*>(&object->GetWorldMatrix()._41));
    const D3DXVECTOR3 v = Evaluate();
    D3DXMATRIX rx, ry, rz, world;
    D3DXMatrixIdentity(&rx);
    D3DXMatrixIdentity(&ry);
    D3DXMatrixIdentity(&rz);
    if (std::fabs(v.x) > kEpsilon)
        D3DXMatrixRotationX(&rx, v.x);
    if (std::fabs(v.y) > kEpsilon)
        D3DXMatrixRotationY(&ry, v.y);
    if (std::fabs(v.z) > kEpsilon)
        D3DXMatrixRotationZ(&rz, v.z);
    // The rotations come before the world matrix, so the object turns about its own origin and
    // keeps its place.
    world = rx * ry * rz * object->GetWorldMatrix();
    ApplyWorld(object, world);
}

void CNoiseScaling::Apply(Object* object)
{
    // The values are the scale factors themselves, not offsets from 1. A disabled axis gives 0 and
    // flattens the object along it.
    const D3DXVECTOR3 v = Evaluate();
    D3DXMATRIX scaling, world;
    D3DXMatrixScaling(&scaling, v.x, v.y, v.z);
    D3DXMatrixMultiply(&world, &scaling, &object->GetWorldMatrix());
    ApplyWorld(object, world);
}
