#pragma once
// The generic scene draw: a flat list of drawable parts, re-sorted every time
// it is drawn so that opaque geometry comes first, grouped by vertex buffer
// and nearest first, and transparent geometry last, farthest first.

#include <cstdint>
#include <vector>

// One drawable part. The sort key is written by UpdateSortKey and read by the
// queue's comparison: groups ascending, keys ascending within a group.
class RenderQueueObjectPart
{
public:
    virtual void Render() = 0;
    virtual void UpdateSortKey() = 0;

    // Group of an opaque part on the first-seen vertex buffer.
    static constexpr int32_t kOpaqueGroup = 100000;
    // Group of every transparent part.
    static constexpr int32_t kTransparentGroup = 200000;

    int32_t group = kOpaqueGroup;
    float key = 0.0f;

protected:
    ~RenderQueueObjectPart() = default;
};

// Anything that contributes parts to a queue.
class RenderQueueObject
{
public:
    virtual unsigned GetPartCount() = 0;
    virtual RenderQueueObjectPart* GetPart(unsigned index) = 0;

protected:
    ~RenderQueueObject() = default;
};

// Does not own the parts: their objects do, and an object must be removed
// from the queue before it is destroyed.
class RenderQueue
{
public:
    // Appends every part of the object, in part order.
    void Add(RenderQueueObject* object);
    // Erases the first entry of each of the object's parts, when present,
    // keeping the order of the rest.
    void Remove(RenderQueueObject* object);
    // Updates every key, sorts, and draws every part in the sorted order.
    // The list keeps its sorted order for the next call.
    void Render();

    // The part order of the queue, for inspection.
    const std::vector<RenderQueueObjectPart*>& GetParts() const { return m_Parts; }
    bool IsEmpty() const { return m_Parts.empty(); }

    // The queue's order: a before b when its group is smaller, or the groups
    // are equal and its key is smaller.
    static bool DrawsBefore(const RenderQueueObjectPart* a, const RenderQueueObjectPart* b);

private:
    std::vector<RenderQueueObjectPart*> m_Parts;
};
