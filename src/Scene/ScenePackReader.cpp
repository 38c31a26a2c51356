/*
 * Checks and reads scene packs in two stages. The wire data is first walked without building
 * anything, which gives a fault its field path and byte offset; then the protobuf runtime fills
 * the message, and missing required fields are reported last. The file reader only loads the bytes
 * and hands them to the in-memory parser. The record checks are separate: the parser does not call
 * them, so a caller must run them on the filled message before building from it. They go from
 * object to mesh to frame, and each stops at its first fault.
 */
#include "ScenePackReader.h"

#include "Engine/FormatString.h"
#include "Engine/Log.h"

#include <google/protobuf/io/coded_stream.h>

#include <cstdio>
#include <memory>

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;

namespace
{
// Wire types of the protocol-buffer encoding.
enum WireType : uint32_t
{
    kVarint = 0,
    kFixed64 = 1,
    kLengthDelimited = 2,
    kStartGroup = 3,
    kEndGroup = 4,
    kFixed32 = 5,
};

// Walks the wire data of one pack; every read is checked against the end of
// the enclosing message first. The path of message and field names is kept
// so that a fault can be reported where it is.
class WireWalker
{
public:
    // The base pointer serves only to turn a position into a byte offset for the error text.
    WireWalker(const uint8_t* base, std::string* error) : m_pBase(base), m_pError(error) {}

    // Walks the fields of one message of the given type (null: an unknown
    // field's contents) in [p, end). groupNumber > 0: inside a group, which
    // must end with the end-group key of that number; *afterGroup receives
    // the position after it.
    bool WalkMessage(const uint8_t* p, const uint8_t* end, const Descriptor* type, int depth, bool top,
                     uint32_t groupNumber, const uint8_t** afterGroup)
    {
        // Local to this call, so the indices in the path restart at 0 in every nested message.
        std::vector<int> counts;  // occurrences per field number, for the path
        while (p < end)
        {
            // Faults in a field are reported at its key, even when the value behind it is what
            // fails.
            const uint8_t* keyAt = p;
            uint64_t key = 0;
            // Five varint bytes carry 35 bits, so the length limit alone would let through keys
            // wider than 32 bits.
            if (!ReadVarint(p, end, 5, &key) || key > 0xFFFFFFFFu)
                return Fail(keyAt, "a field key runs past the end of its message or is too long");
            // The low three bits are the wire type and the rest is the field number: key 0x1A (26)
            // gives wire type 2 and number 3.
            uint32_t wireType = static_cast<uint32_t>(key & 7);
            uint32_t number = static_cast<uint32_t>(key >> 3);
            if (key == 0 || wireType == kEndGroup)
            {
                // The group's own path entry was pushed by the calling level, which also pops it
                // once this call returns.
                if (groupNumber > 0 && wireType == kEndGroup && number == groupNumber)
                {
                    *afterGroup = p;
                    return true;
                }
                if (top && groupNumber == 0)
                    return true;  // ends the root message; the rest is not read
                return Fail(keyAt, key == 0 ? "a key of 0 inside a nested message"
                                            : "an end-group key that closes no group");
            }
            // Keys 1, 2, 3 and 5 arrive here with a valid wire type but number 0; key 0 was dealt
            // with above.
            if (number == 0)
                return Fail(keyAt, "a field with the number 0");

            // A 32-bit key leaves at most 29 bits for the number, so the cast to int cannot
            // overflow.
            const FieldDescriptor* field = type ? type->FindFieldByNumber(static_cast<int>(number)) : nullptr;
            int occurrence = 0;
            if (field && field->is_repeated())
            {
                // The table grows only for repeated fields the descriptor knows. Its size is
                // therefore bounded by the schema's field numbers, and a huge unknown number in
                // the data cannot cause a huge allocation.
                if (counts.size() <= number)
                    counts.resize(number + 1, 0);
                occurrence = counts[number]++;
            }
            // Pushed before the value is read so that a fault in the value names this field. A
            // fault in the key itself comes earlier and names just the enclosing message.
            PushField(field, number, occurrence);

            switch (wireType)
            {
            case kVarint:
            {
                uint64_t value = 0;
                // Ten bytes are what a full 64-bit value needs at seven bits each. The value is
                // dropped; the read only moves p past it.
                if (!ReadVarint(p, end, 10, &value))
                    return Fail(keyAt, "a varint runs past the end of its message or is longer than ten bytes");
                break;
            }
            case kFixed64:
                // Comparing the remaining distance avoids forming a pointer beyond the end of the
                // buffer.
                if (end - p < 8)
                    return Fail(keyAt, "an eight-byte value runs past the end of its message");
                p += 8;
                break;
            case kFixed32:
                if (end - p < 4)
                    return Fail(keyAt, "a four-byte value runs past the end of its message");
                p += 4;
                break;
            case kLengthDelimited:
            {
                uint64_t length = 0;
                if (!ReadVarint(p, end, 5, &length) || length > 0x7FFFFFFFu)
                    return Fail(keyAt, "a length runs past the end of its message or is too large");
                // p never passes end, so the difference is not negative and the unsigned
                // comparison holds. It must come before p + length is formed below.
                if (length > static_cast<uint64_t>(end - p))
                    return Fail(keyAt, FormatString("a length of %llu bytes runs past the end of its message "
                                                    "(%llu bytes left)",
                                                    static_cast<unsigned long long>(length),
                                                    static_cast<unsigned long long>(end - p)));
                // Only fields known to be messages are entered. Strings, bytes, packed values and
                // unknown fields look alike on the wire and are skipped by their length.
                if (field && field->type() == FieldDescriptor::TYPE_MESSAGE)
                {
                    // The root has depth 0, so a message at depth 100 is still accepted and one at
                    // depth 101 is refused before the recursion goes further.
                    if (depth + 1 > kScenePackNestingLimit)
                        return Fail(keyAt, "messages nest deeper than the limit");
                    // The nested walk gets its own end, so no field inside can reach past the
                    // declared length even if the outer message has more bytes.
                    if (!WalkMessage(p, p + length, field->message_type(), depth + 1, false, 0, nullptr))
                        return false;
                }
                p += length;
                break;
            }
            case kStartGroup:
            {
                if (depth + 1 > kScenePackNestingLimit)
                    return Fail(keyAt, "groups nest deeper than the limit");
                const uint8_t* after = nullptr;
                // A group carries no length, so the walk is bounded by the enclosing end and finds
                // its own end by the matching end-group key. With a null type its contents appear
                // in the path as plain field numbers.
                if (!WalkMessage(p, end, nullptr, depth + 1, false, number, &after))
                    return false;
                if (!after)
                    return Fail(keyAt, "a group is not closed before the end of its message");
                p = after;
                break;
            }
            default:
                return Fail(keyAt, FormatString("an invalid wire type %u", wireType));
            }
            // Balances the push above. The failing returns skip this, which does no harm because
            // the error text has been built by then and the walk stops.
            m_Path.pop_back();
        }
        // Running out of bytes is the normal end for the root and for a message with a length, but
        // a group must have met its end key first.
        if (groupNumber > 0)
            return Fail(p, "a group is not closed before the end of its message");
        return true;
    }

private:
    // Assembles seven bits per byte, lowest group first, until a byte without the high bit: AC 02
    // gives 0x2C + (2 << 7) = 300. On failure p may already have moved and *value is left alone,
    // so callers report the saved key position.
    static bool ReadVarint(const uint8_t*& p, const uint8_t* end, int maxBytes, uint64_t* value)
    {
        uint64_t result = 0;
        for (int i = 0; i < maxBytes; ++i)
        {
            if (p >= end)
                return false;
            uint8_t byte = *p++;
            // Keeps the shift at 63 or less, since shifting a 64-bit value by 64 or more is
            // undefined. In the tenth byte only the lowest bit still fits.
            if (i < 10)
                result |= static_cast<uint64_t>(byte & 0x7F) << (7 * i);
            if (!(byte & 0x80))
            {
                *value = result;
                return true;
            }
        }
        return false;
    }

    // Repeated fields get a zero-based index, so the third occurrence ends in [2]; a field without
    // a descriptor is shown by its number.
    void PushField(const FieldDescriptor* field, uint32_t number, int occurrence)
    {
        std::string part = field ? field->name() : FormatString("field %u", number);
        if (field && field->is_repeated())
            part += FormatString("[%d]", occurrence);
        m_Path.push_back(part);
    }

    // Returns false so that a caller can report and leave in one statement. Outer levels pass the
    // false on without calling this again, which keeps the innermost path. A fault in unknown
    // field 7 of the root reads "Scene.field 7 at byte ...".
    bool Fail(const uint8_t* at, const std::string& what)
    {
        if (m_pError)
        {
            std::string path = "Scene";
            for (const std::string& part : m_Path)
                path += "." + part;
            *m_pError = FormatString("%s at byte %llu: ", path.c_str(),
                                     static_cast<unsigned long long>(at - m_pBase)) + what;
        }
        return false;
    }

    const uint8_t* m_pBase;
    std::string* m_pError;
    std::vector<std::string> m_Path;
};

// The dots come on top of the limit: with a limit of 200 a longer text becomes 203 characters.
std::string Shortened(const std::string& text, size_t limit)
{
    return text.size() <= limit ? text : text.substr(0, limit) + "...";
}

bool Problem(std::string* problem, const std::string& text)
{
    if (problem)
        *problem = text;
    return false;
}
}

bool CheckScenePackWire(const void* data, size_t size, std::string* error)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (size > kScenePackByteLimit)
    {
        if (error)
            *error = FormatString("%llu bytes, over the limit of %llu", static_cast<unsigned long long>(size),
                                  static_cast<unsigned long long>(kScenePackByteLimit));
        return false;
    }
    // No bytes is a valid encoding of a message with no fields set, and data may be null here.
    // Required fields are left to the parser's later check.
    if (size == 0)
        return true;
    WireWalker walker(bytes, error);
    return walker.WalkMessage(bytes, bytes + size, ScenePack::Scene::descriptor(), 0, true, 0, nullptr);
}

bool ParseScenePack(const void* data, size_t size, const char* name, ScenePack::Scene* scene)
{
    scene->Clear();
    std::string error;
    bool wireOk = CheckScenePackWire(data, size, &error);
    // An oversized pack is the one wire failure that ends here, with the scene left empty. Past
    // this point the size is at most 671088640, which fits the int the input stream takes.
    if (!wireOk && size > kScenePackByteLimit)
    {
        LogPrintf("Scene pack %s is too large: %s\n", name, error.c_str());
        LogPrintf("FAILED to parse scene file: %s\n", name);
        return false;
    }

    // The runtime's own parser is bounds-checked as well; it runs even on a
    // damaged pack, so that the loader can build from what came before the
    // fault.
    google::protobuf::io::CodedInputStream input(static_cast<const uint8_t*>(data), static_cast<int>(size));
    // Set explicitly so that the runtime's own total limit agrees with the one checked above.
    input.SetTotalBytesLimit(static_cast<int>(kScenePackByteLimit));
    // The partial variant does not reject missing required fields, so they can be told apart from
    // damage and listed by name below.
    bool parsed = scene->MergePartialFromCodedStream(&input);

    if (!wireOk || !parsed)
    {
        // The walker's text is kept when there is one, because it gives the place; the parser only
        // returns false.
        if (wireOk)
            error = "the protocol-buffer parser refused it";
        LogPrintf("Scene pack %s is damaged: %s\n", name, error.c_str());
        LogPrintf("FAILED to parse scene file: %s\n", name);
        return false;
    }
    if (!scene->IsInitialized())
    {
        LogPrintf("Scene pack %s lacks required fields: %s\n", name,
                  Shortened(scene->InitializationErrorString(), 1000).c_str());
        LogPrintf("FAILED to parse scene file: %s\n", name);
        return false;
    }
    return true;
}

bool ReadScenePackFile(const char* path, ScenePack::Scene* scene)
{
    scene->Clear();
    // The deleter closes the file on each of the returns below.
    std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(path, "rb"), fclose);
    if (!file)
    {
        LogPrintf("FAILED to load scene file: %s\n", path);
        return false;
    }
    // The 64-bit calls measure files beyond 2 GiB correctly, where a 32-bit long would overflow.
    if (_fseeki64(file.get(), 0, SEEK_END) != 0)
    {
        LogPrintf("FAILED to load scene file: %s\n", path);
        return false;
    }
    long long length = _ftelli64(file.get());
    if (length < 0 || _fseeki64(file.get(), 0, SEEK_SET) != 0)
    {
        LogPrintf("FAILED to load scene file: %s\n", path);
        return false;
    }
    // Checked before the allocation, so an oversized file costs no memory.
    if (static_cast<unsigned long long>(length) > kScenePackByteLimit)
    {
        LogPrintf("Scene pack %s is too large: %lld bytes, over the limit of %llu\n", path, length,
                  static_cast<unsigned long long>(kScenePackByteLimit));
        LogPrintf("FAILED to parse scene file: %s\n", path);
        return false;
    }
    std::vector<uint8_t> data(static_cast<size_t>(length));
    // An empty file skips the read and goes on as an empty pack. A short read counts as a load
    // failure, not as a damaged pack.
    if (length > 0 && fread(data.data(), 1, data.size(), file.get()) != data.size())
    {
        LogPrintf("FAILED to load scene file: %s\n", path);
        return false;
    }
    return ParseScenePack(data.data(), data.size(), path, scene);
}

// Adds up the parts named by the format bits. For 0x112 that is position 12, normal 12 and one
// texture set of two floats 8, so 32 bytes.
uint32_t ScenePackVertexStride(uint32_t vertexFormat)
{
    uint32_t size = 0;
    switch (vertexFormat & 0x400E)  // D3DFVF_POSITION_MASK
    {
    case 0x002: size = 12; break;   // XYZ
    case 0x004: size = 16; break;   // XYZRHW
    case 0x006: size = 16; break;   // XYZB1
    case 0x008: size = 20; break;   // XYZB2
    case 0x00A: size = 24; break;   // XYZB3
    case 0x00C: size = 28; break;   // XYZB4
    case 0x00E: size = 32; break;   // XYZB5
    case 0x4002: size = 16; break;  // XYZW
    default: return 0;
    }
    if (vertexFormat & 0x010) size += 12;  // normal
    if (vertexFormat & 0x020) size += 4;   // point size
    if (vertexFormat & 0x040) size += 4;   // diffuse colour
    if (vertexFormat & 0x080) size += 4;   // specular colour
    // Four bits could state up to 15 sets, but Direct3D 9 allows eight.
    uint32_t sets = (vertexFormat >> 8) & 0xF;
    if (sets > 8)
        return 0;
    static const uint32_t kSetBytes[4] = {8, 12, 16, 4};  // D3DFVF_TEXTUREFORMAT2, 3, 4, 1
    // Set i has its two-bit size code at bit 16 + 2 * i. Code 0 means two floats, so a format that
    // leaves these bits clear gets 8 bytes per set.
    for (uint32_t i = 0; i < sets; ++i)
        size += kSetBytes[(vertexFormat >> (16 + 2 * i)) & 3];
    return size;
}

bool CheckObjectProperties(const ScenePack::ObjectProperties& object, std::string* problem)
{
    // BindPose and similar users of key 0 need a first key, so an empty list is refused before the
    // keys are measured.
    if (object.matrixframe_size() == 0)
        return Problem(problem, "no transform key");
    for (int i = 0; i < object.matrixframe_size(); ++i)
    {
        int count = object.matrixframe(i).matrix().values_size();
        if (count != 16)
            return Problem(problem, FormatString("transform key %d has %d matrix values instead of 16", i, count));
    }
    return true;
}

bool CheckMesh(const ScenePack::Mesh& mesh, std::string* problem)
{
    uint32_t format = static_cast<uint32_t>(mesh.vertexformat());
    uint32_t stride = ScenePackVertexStride(format);
    // Has to come first, as the size check below multiplies by the stride.
    if (stride == 0)
        return Problem(problem, FormatString("vertex format 0x%X has no valid vertex layout", format));
    // Any blend-weight position, or the UBYTE4 flag 0x1000, demands exactly 0x100C under the mask
    // 0x100E. So 0x00C without the flag and 0x1002 are refused, as is the pretransformed position
    // 0x004, although each has a stride.
    if ((format & 0x100C) != 0 && (format & 0x100E) != 0x100C)
        return Problem(problem, FormatString("skinned vertex format 0x%X is not XYZB4 with UBYTE4 indices", format));
    // Negative counts must go before the cast below, which would turn -1 into an enormous unsigned
    // number.
    if (mesh.numvertices() < 0)
        return Problem(problem, FormatString("negative vertex count %d", mesh.numvertices()));
    // The 64-bit product cannot overflow. The match must be exact: 100 vertices of 32 bytes need
    // 3200 bytes, and surplus data is refused just like missing data.
    uint64_t needed = static_cast<uint64_t>(mesh.numvertices()) * stride;
    if (mesh.vertices().size() != needed)
        return Problem(problem, FormatString("vertex data holds %llu bytes, %d vertices of %u bytes need %llu",
                                             static_cast<unsigned long long>(mesh.vertices().size()),
                                             mesh.numvertices(), stride, static_cast<unsigned long long>(needed)));
    if (mesh.numindices() < 0)
        return Problem(problem, FormatString("negative index count %d", mesh.numindices()));
    uint64_t indexBytes = static_cast<uint64_t>(mesh.numindices()) * 2;
    if (mesh.indices().size() != indexBytes)
        return Problem(problem, FormatString("index data holds %llu bytes, %d indices need %llu",
                                             static_cast<unsigned long long>(mesh.indices().size()),
                                             mesh.numindices(), static_cast<unsigned long long>(indexBytes)));
    const std::string& indices = mesh.indices();
    for (size_t i = 0; i + 1 < indices.size(); i += 2)
    {
        // Indices are 16 bits, low byte first: 34 12 reads as 0x1234 = 4660. The casts to uint8_t
        // stop bytes from 0x80 up from being sign-extended where char is signed.
        int index = static_cast<uint8_t>(indices[i]) | (static_cast<uint8_t>(indices[i + 1]) << 8);
        if (index >= mesh.numvertices())
            return Problem(problem, FormatString("index %d (entry %llu) is not below the vertex count %d", index,
                                                 static_cast<unsigned long long>(i / 2), mesh.numvertices()));
    }
    return true;
}

bool CheckGeomObject(const ScenePack::GeomObject& object, std::string* problem)
{
    // A local text is used because the mesh faults get a frame and mesh prefix, and because
    // problem itself may be null.
    std::string detail;
    if (!CheckObjectProperties(object.object(), &detail))
        return Problem(problem, detail);
    for (int f = 0; f < object.meshframe_size(); ++f)
    {
        const ScenePack::MeshFrame& frame = object.meshframe(f);
        for (int m = 0; m < frame.mesh_size(); ++m)
            if (!CheckMesh(frame.mesh(m), &detail))
                return Problem(problem, FormatString("mesh frame %d, mesh %d: ", f, m) + detail);
    }
    if (object.meshframe_size() > 1)
    {
        // Every frame supplies morph targets for the meshes of the first:
        // same meshes, same vertex counts, position and normal first.
        const ScenePack::MeshFrame& first = object.meshframe(0);
        // Starts at frame 0 on purpose: the comparisons with itself always pass, but the first
        // frame needs the format test too.
        for (int f = 0; f < object.meshframe_size(); ++f)
        {
            const ScenePack::MeshFrame& frame = object.meshframe(f);
            // Must precede the mesh loop, which indexes the first frame's meshes with this frame's
            // count.
            if (frame.mesh_size() != first.mesh_size())
                return Problem(problem, FormatString("mesh frame %d has %d meshes, the first frame %d", f,
                                                     frame.mesh_size(), first.mesh_size()));
            for (int m = 0; m < frame.mesh_size(); ++m)
            {
                const ScenePack::Mesh& mesh = frame.mesh(m);
                if (mesh.numvertices() != first.mesh(m).numvertices())
                    return Problem(problem, FormatString("mesh frame %d, mesh %d has %d vertices, the first frame %d",
                                                         f, m, mesh.numvertices(), first.mesh(m).numvertices()));
                uint32_t format = static_cast<uint32_t>(mesh.vertexformat());
                // Demands a plain three-float position and a normal, which puts the normal at byte
                // 12. Blend weights or a fourth coordinate would shift it.
                if ((format & 0x400E) != 0x002 || !(format & 0x010))
                    return Problem(problem, FormatString("mesh frame %d, mesh %d: a morph target needs position "
                                                         "and normal first, vertex format 0x%X", f, m, format));
            }
        }
    }
    return true;
}

bool CheckCamera(const ScenePack::Camera& camera, std::string* problem)
{
    if (!CheckObjectProperties(camera.object(), problem))
        return false;
    int count = camera.projectionmatrix().values_size();
    if (count != 16)
        return Problem(problem, FormatString("projection matrix has %d values instead of 16", count));
    return true;
}

bool CheckLight(const ScenePack::Light& light, std::string* problem)
{
    return CheckObjectProperties(light.object(), problem);
}

// Goes on after a bad record, so the list covers the whole pack, though with just the first fault
// of each record.
bool CheckScenePackRecords(const ScenePack::Scene& scene, std::vector<std::string>* problems)
{
    bool ok = true;
    std::string detail;
    // Reads detail by reference, so it must run right after the check that failed, before the next
    // one overwrites the text.
    auto report = [&](const char* kind, const std::string& name) {
        ok = false;
        if (problems)
            problems->push_back(FormatString("%s \"%s\": ", kind, Shortened(name, 200).c_str()) + detail);
    };
    for (const ScenePack::GeomObject& object : scene.geomobject())
        if (!CheckGeomObject(object, &detail))
            report("GeomObject", object.object().name());
    for (const ScenePack::Light& light : scene.light())
        if (!CheckLight(light, &detail))
            report("Light", light.object().name());
    for (const ScenePack::Camera& camera : scene.camera())
        if (!CheckCamera(camera, &detail))
            report("Camera", camera.object().name());
    return ok;
}
