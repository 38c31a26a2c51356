// The sort key and group rules of geometry-object parts, apart from the
// parts themselves.

#include <cmath>
#include <map>

#include "Engine/GeomObject.h"

float GeomObjectPart::ComputeSortKey(float distance, unsigned partIndex, bool transparent)
{
    if (std::isnan(distance))
        distance = 0.0f;
    // Parts of one object at one distance keep their part order.
    float sortKey = distance + static_cast<float>(partIndex) * 0.0001f;
    // Ascending order then draws transparent parts back to front.
    return transparent ? -sortKey : sortKey;
}

int32_t GeomObjectPart::GetVertexBufferGroup(const void* vertexBuffer)
{
    // Never cleared: a buffer keeps its number for the life of the process.
    static std::map<const void*, int32_t> s_Sequence;
    auto it = s_Sequence.find(vertexBuffer);
    if (it == s_Sequence.end())
        it = s_Sequence.emplace(vertexBuffer, static_cast<int32_t>(s_Sequence.size())).first;
    return it->second;
}
