// The generic scene draw: sort the parts by group and key, then draw them.

#include "Engine/RenderQueue.h"

#include <algorithm>

// Collects the parts of added objects and, in Render, refreshes their keys, sorts them by group
// and then by key, and draws them in that order.
void RenderQueue::Add(RenderQueueObject* object)
{
    const unsigned count = object->GetPartCount();
    for (unsigned i = 0; i < count; ++i)
        m_Parts.push_back(object->GetPart(i));
}

void RenderQueue::Remove(RenderQueueObject* object)
{
    const unsigned count = object->GetPartCount();
    for (unsigned i = 0; i < count; ++i)
    {
        auto it = std::find(m_Parts.begin(), m_Parts.end(), object->GetPart(i));
        if (it != m_Parts.end())
            m_Parts.erase(it);
    }
}

bool RenderQueue::DrawsBefore(const RenderQueueObjectPart* a, const RenderQueueObjectPart* b)
{
    if (a->group != b->group)
        return a->group < b->group;
    return a->key < b->key;
}

void RenderQueue::Render()
{
    for (RenderQueueObjectPart* part : m_Parts)
        part->UpdateSortKey();
    // The comparison reads the stored keys, so all must be refreshed first; group 1 with key 9
    // comes before group 2 with key 3.
    std::sort(m_Parts.begin(), m_Parts.end(), DrawsBefore);
    for (RenderQueueObjectPart* part : m_Parts)
        part->Render();
}
