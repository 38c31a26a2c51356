// The bounds-checked reader: well-formed packs in their allowed variants,
// and truncated, corrupted, oversized and incomplete packs refused with a
// log line that says why.

#include "PackHelpers.h"

#include "Engine/Log.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <fstream>

namespace
{
// Tests share one global log, so each takes the log's length before a call and reads only what was
// added after it. The size check matters because substr throws when the start lies beyond the end;
// with nothing added, mark equals the size and the result is empty.
std::string LogSince(size_t mark)
{
    std::string text = g_Log.GetText();
    return mark < text.size() ? text.substr(mark) : std::string();
}

// Alpha is fixed at 1 whatever v is, so SetColor(c, 0) gives opaque black, not an all-zero colour.
void SetColor(ScenePack::Color* c, float v)
{
    c->set_r(v);
    c->set_g(v);
    c->set_b(v);
    c->set_a(1);
}

// Appends the identity: i % 5 == 0 holds for 0, 5, 10 and 15, the diagonal of a 4x4 matrix. It
// adds to the list instead of replacing it, so a second call on the same matrix would leave 32
// values.
void SetMatrix(ScenePack::Matrix* m)
{
    for (int i = 0; i < 16; ++i)
        m->add_values(i % 5 == 0 ? 1.0f : 0.0f);
}

// A small complete pack: one image, one material, one object with a
// triangle, one light, one camera.
ScenePack::Scene SmallPack()
{
    // The record tests start from this pack and break one thing at a time, so it must stay valid
    // in every respect. Changing a name, a count or a format here shifts the numbers and texts
    // that they expect.
    ScenePack::Scene s;
    auto* img = s.add_textureimage();
    img->set_name("a.dds");
    // The explicit length of 8 keeps the trailing zero bytes; without it the string would end at
    // the first of them.
    img->set_data(std::string("DDS \x7c\0\0\0", 8));
    auto* mat = s.add_material();
    mat->set_name("Brass");
    SetColor(mat->mutable_diffuse(), 1);
    SetColor(mat->mutable_ambient(), 1);
    SetColor(mat->mutable_specular(), 0.5f);
    SetColor(mat->mutable_emissive(), 0);
    mat->set_power(20);
    mat->set_twosided(false);
    auto* map = mat->add_texturemap();
    map->set_typename_("Diffuse");
    map->set_texcoordchannel(0);
    map->add_texture("a.dds");
    auto* g = s.add_geomobject();
    g->mutable_object()->set_name("Wheel");
    auto* f = g->mutable_object()->add_matrixframe();
    f->set_time(0);
    SetMatrix(f->mutable_matrix());
    auto* frame = g->add_meshframe();
    frame->set_time(0);
    auto* mesh = frame->add_mesh();
    mesh->set_materialname("Brass");
    mesh->set_vertexformat(0x112);
    mesh->set_numvertices(3);
    // Format 0x112 has a stride of 32, so three vertices need exactly 96 bytes. The record check
    // compares this length with the vertex count.
    mesh->set_vertices(std::string(3 * 32, '\0'));
    mesh->set_numindices(3);
    // Three 16-bit little-endian indices, 0, 2 and 1, in six bytes. The length must be given
    // because the very first byte is zero.
    mesh->set_indices(std::string("\0\0\2\0\1\0", 6));
    auto* light = s.add_light();
    light->mutable_object()->set_name("Sun");
    SetMatrix(light->mutable_object()->add_matrixframe()->mutable_matrix());
    light->mutable_object()->mutable_matrixframe(0)->set_time(0);
    light->set_type(ScenePack::Light::DIRECTIONAL);
    SetColor(light->mutable_diffuse(), 1);
    SetColor(light->mutable_specular(), 1);
    SetColor(light->mutable_ambient(), 0);
    auto* cam = s.add_camera();
    cam->mutable_object()->set_name("Camera01");
    SetMatrix(cam->mutable_object()->add_matrixframe()->mutable_matrix());
    cam->mutable_object()->mutable_matrixframe(0)->set_time(0);
    SetMatrix(cam->mutable_projectionmatrix());
    SetColor(s.mutable_environment()->mutable_ambient(), 0.3f);
    return s;
}

// Takes ints because values above 0x7F would be narrowing errors in a braced list of char; the
// cast keeps the low eight bits.
std::string Bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

// A length-delimited field: key, varint length, payload.
std::string Field(int key, const std::string& payload)
{
    // The key is written as a single byte, the field number times 8 plus the wire type, so this
    // helper reaches field numbers up to 15. For example 0x12 is field 2 with wire type 2,
    // length-delimited.
    std::string out(1, static_cast<char>(key));
    uint64_t n = payload.size();
    // Low groups come first, seven bits each, and the top bit is set while more follow. A payload
    // of 200 bytes gives 0xC8 0x01. Testing at the end of the loop makes an empty payload still
    // write its one length byte, 0.
    do
    {
        uint8_t b = n & 0x7F;
        n >>= 7;
        out.push_back(static_cast<char>(n ? b | 0x80 : b));
    } while (n);
    return out + payload;
}

// A varint field: key, then the value in base-128 groups.
std::string Varint(int key, uint64_t value)
{
    std::string out(1, static_cast<char>(key));
    // Same encoding as the length in Field, and zero likewise takes one byte. Negative numbers
    // have to be passed sign-extended to 64 bits.
    do
    {
        uint8_t b = value & 0x7F;
        value >>= 7;
        out.push_back(static_cast<char>(value ? b | 0x80 : b));
    } while (value);
    return out;
}

// A four-byte float field.
std::string Float(int key, float value)
{
    std::string out(1, static_cast<char>(key));
    // Copies the float as it lies in memory, which matches the wire format because both are
    // little-endian. The key must carry wire type 5, as in 0x0D for field 1.
    out.append(reinterpret_cast<const char*>(&value), 4);
    return out;
}

// A complete colour message.
std::string ColorBytes(float v)
{
    // The four keys are fields 1 to 4 with wire type 5. Alpha is always 1, as in SetColor, and the
    // message is 20 bytes long.
    return Float(0x0D, v) + Float(0x15, v) + Float(0x1D, v) + Float(0x25, 1);
}

// The scene is kept even when ok is false, since several tests check what a refused pack still
// delivered.
struct Parsed
{
    bool ok;
    std::string log;
    ScenePack::Scene scene;
};

Parsed Parse(const std::string& data, const char* name = "test.SSS")
{
    Parsed p;
    // The mark must be taken before the parse; otherwise the log text would miss the lines the
    // parse writes.
    size_t mark = g_Log.GetText().size();
    p.ok = ParseScenePack(data.data(), data.size(), name, &p.scene);
    p.log = LogSince(mark);
    return p;
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}
}

TEST(ScenePackReader, ReadsACompletePack)
{
    std::string data = SmallPack().SerializeAsString();
    Parsed p = Parse(data);
    EXPECT_TRUE(p.ok) << p.log;
    // A good pack must leave the log untouched, so any line written during a successful parse
    // fails this test.
    EXPECT_TRUE(p.log.empty()) << p.log;
    EXPECT_EQ("Brass", p.scene.material(0).name());
    EXPECT_EQ(ScenePack::Light::DIRECTIONAL, p.scene.light(0).type());
    std::vector<std::string> problems;
    EXPECT_TRUE(CheckScenePackRecords(p.scene, &problems));
}

TEST(ScenePackReader, AnEmptyFileIsAnEmptyScene)
{
    // Zero bytes are a valid message without fields, and Scene itself has no required field that
    // could be missing.
    Parsed p = Parse(std::string());
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(0, p.scene.geomobject_size());
    EXPECT_FALSE(p.scene.has_environment());
}

TEST(ScenePackReader, AcceptsTheVariantsOfTheWireFormat)
{
    ScenePack::Scene base = SmallPack();
    std::string data = base.SerializeAsString();
    // a zero key or an end-group key at the top ends the pack: the rest is
    // not read
    for (int end : {0x00, 0x0C})
    {
        // 0x0C is field 1 with wire type 4, an end-group key. The bytes 0xFF 0xFF after it would
        // be damaged data if they were read, so success shows that reading stopped at the key.
        Parsed p = Parse(data + static_cast<char>(end) + "\xff\xff garbage");
        EXPECT_TRUE(p.ok) << std::hex << end << p.log;
        EXPECT_EQ(1, p.scene.material_size());
    }
    // fields in reverse order read the same
    std::string reversed;
    {
        // A single message would be serialised in field order, so each field gets a scene of its
        // own. Concatenated serialised messages parse as one merged message, which lets the loop
        // below write metadata first and the image last.
        ScenePack::Scene parts[7];
        parts[6].set_metadata("{}");
        *parts[5].mutable_environment() = base.environment();
        *parts[4].add_camera() = base.camera(0);
        *parts[3].add_light() = base.light(0);
        *parts[2].add_geomobject() = base.geomobject(0);
        *parts[1].add_material() = base.material(0);
        *parts[0].add_textureimage() = base.textureimage(0);
        for (int i = 6; i >= 0; --i)
            reversed += parts[i].SerializeAsString();
    }
    Parsed r = Parse(reversed);
    EXPECT_TRUE(r.ok) << r.log;
    // Comparing serialised bytes covers every field of the material at once.
    EXPECT_EQ(base.material(0).SerializeAsString(), r.scene.material(0).SerializeAsString());
    // matrix values packed read as unpacked
    std::string packedMatrix = Bytes({0x0A, 64});
    for (int i = 0; i < 16; ++i)
    {
        float v = static_cast<float>(i);
        packedMatrix.append(reinterpret_cast<const char*>(&v), 4);
    }
    // The message class parses this directly, not ParseScenePack. The prefix 0x0A 64 is field 1 as
    // one length-delimited block of 16 floats of 4 bytes each.
    ScenePack::Matrix m;
    ASSERT_TRUE(m.ParseFromString(packedMatrix));
    EXPECT_EQ(16, m.values_size());
    EXPECT_EQ(15.0f, m.values(15));
    // an unknown field inside a message is skipped
    ScenePack::Material mat = base.material(0);
    // The key takes two bytes: 0x98 0x06 is 0x18 + 6 * 128 = 792, which is 99 * 8 with wire type
    // 0. The value is 1.
    std::string withUnknown = mat.SerializeAsString() + Bytes({0x98, 0x06, 0x01});  // field 99, varint
    std::string scene = Field(0x12, withUnknown);
    Parsed u = Parse(scene);
    EXPECT_TRUE(u.ok) << u.log;
    EXPECT_EQ("Brass", u.scene.material(0).name());
}

TEST(ScenePackReader, RefusesDamagedWireData)
{
    // Each entry is a minimal pack with one defect. 0x7B opens group 15, and 0x84 0x01 is 132, the
    // end of group 16, so it cannot close it. The varint case has ten continuation bytes and an
    // eleventh that ends it. A zero key and 0x0C, which end the pack at the top level, are errors
    // inside a material. In the last entry the name claims 5 bytes where its material has one
    // left.
    struct Case
    {
        const char* what;
        std::string data;
        const char* reason;
    } cases[] = {
        {"length past the end", Bytes({0x3A, 0x05, 'a'}), "runs past the end"},
        {"invalid wire type", Bytes({0x0F}), "invalid wire type 7"},
        {"varint longer than ten bytes",
         Bytes({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}), "longer than ten bytes"},
        {"key cut off", Bytes({0x80}), "field key"},
        {"key of 0 inside a material", Bytes({0x12, 0x02, 0x00, 0x00}), "key of 0 inside a nested message"},
        {"end-group inside a material", Bytes({0x12, 0x01, 0x0C}), "closes no group"},
        {"field number 0", Bytes({0x02, 0x00}), "number 0"},
        {"unclosed group", Bytes({0x7B, 0x08, 0x01}), "not closed"},
        {"mismatched group end", Bytes({0x7B, 0x84, 0x01}), "closes no group"},
        {"nested length past its message", Bytes({0x12, 0x03, 0x0A, 0x05, 'a'}), "Scene.material[0].name"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Parsed p = Parse(c.data);
        EXPECT_FALSE(p.ok);
        // A refusal writes two messages: the cause with its position, then the general failure
        // line. Both are required here.
        EXPECT_TRUE(Contains(p.log, "Scene pack test.SSS is damaged: ")) << p.log;
        EXPECT_TRUE(Contains(p.log, c.reason)) << p.log;
        EXPECT_TRUE(Contains(p.log, "FAILED to parse scene file: test.SSS\n")) << p.log;
    }
}

TEST(ScenePackReader, RefusesNestingDeeperThanTheLimit)
{
    // 0x7B opens group 15 and 0x7C closes it, so these are 101 properly balanced levels and depth
    // is the one thing wrong with them.
    std::string deep;
    for (int i = 0; i < 101; ++i)
        deep += Bytes({0x7B});
    for (int i = 0; i < 101; ++i)
        deep += Bytes({0x7C});
    Parsed p = Parse(deep);
    EXPECT_FALSE(p.ok);
    EXPECT_TRUE(Contains(p.log, "nest deeper than the limit")) << p.log;
    // The first 50 openings and the last 50 closings give 50 balanced levels, which must pass: an
    // unknown group is not an error in itself.
    std::string shallow = deep.substr(0, 50) + deep.substr(deep.size() - 50);
    EXPECT_TRUE(Parse(shallow).ok);
}

TEST(ScenePackReader, RefusesTruncatedPacksAndKeepsWhatCameBefore)
{
    std::string data = SmallPack().SerializeAsString();
    int refused = 0;
    // Tries every proper prefix. The empty one is left out because it is a valid empty scene.
    for (size_t cut = 1; cut < data.size(); ++cut)
    {
        Parsed p = Parse(data.substr(0, cut));
        if (!p.ok)
        {
            ++refused;
            EXPECT_TRUE(Contains(p.log, "FAILED to parse scene file: test.SSS\n")) << cut;
        }
    }
    // only a cut between two top-level fields can go unnoticed, and then
    // the pack is merely shorter
    EXPECT_GT(refused, static_cast<int>(data.size()) - 8);
    // a cut inside the third object keeps the first two
    ScenePack::Scene three;
    for (int i = 0; i < 3; ++i)
        *three.add_geomobject() = SmallPack().geomobject(0);
    std::string bytes = three.SerializeAsString();
    // Five bytes off the end fall inside the third object. Whether a partial third object remains
    // in the scene is left open, so the count is checked as at least two.
    Parsed p = Parse(bytes.substr(0, bytes.size() - 5));
    EXPECT_FALSE(p.ok);
    ASSERT_GE(p.scene.geomobject_size(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(three.geomobject(i).SerializeAsString(), p.scene.geomobject(i).SerializeAsString());
}

TEST(ScenePackReader, RefusesATruncatedGeneratedPack)
{
    // Opened by relative name, so the generated pack must be in the working directory. If it is
    // not, data stays empty and the size assertion stops the test before the cuts are computed.
    std::ifstream in("tickwell.SSS", std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(data.size(), 1000u);
    for (size_t cut : {data.size() / 2 + 3, data.size() - 1, size_t(20)})
    {
        Parsed p = Parse(data.substr(0, cut), "tickwell.SSS");
        EXPECT_FALSE(p.ok) << cut;
        EXPECT_TRUE(Contains(p.log, "Scene pack tickwell.SSS is damaged: Scene.")) << p.log;
    }
    // the first image's length replaced by one that claims more than is left
    ASSERT_EQ('\x0A', data[0]);
    // Finds the last byte of the length that follows the key: bytes with the top bit set are
    // continued by the next one. Afterwards n is the index of that last byte, so the payload
    // starts at n + 1. The limit of 12 stops the walk on bad data.
    size_t n = 1;
    while (n < 12 && (static_cast<uint8_t>(data[n]) & 0x80))
        ++n;
    // FF FF FF FF 07 is 2^31 - 1: four groups of seven set bits and three more. That is the
    // largest length that fits a signed 32-bit integer. The error is reported at byte 0, where the
    // field's key stands.
    std::string corrupt = data.substr(0, 1) + Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x07}) + data.substr(n + 1);
    Parsed p = Parse(corrupt, "tickwell.SSS");
    EXPECT_FALSE(p.ok);
    EXPECT_TRUE(Contains(p.log, "Scene pack tickwell.SSS is damaged: Scene.textureImage[0] at byte 0: a length"))
        << p.log;
    EXPECT_TRUE(Contains(p.log, "FAILED to parse scene file: tickwell.SSS\n")) << p.log;
}

TEST(ScenePackReader, RefusesMissingRequiredFieldsButKeepsTheRest)
{
    ScenePack::Scene s = SmallPack();
    s.mutable_material(0)->clear_power();
    // The partial form is needed because SerializeAsString expects every required field to be set
    // and checks this in debug builds.
    Parsed p = Parse(s.SerializePartialAsString());
    EXPECT_FALSE(p.ok);
    EXPECT_TRUE(Contains(p.log, "lacks required fields: material[0].power")) << p.log;
    EXPECT_EQ("Brass", p.scene.material(0).name());
    // The camera comes after the incomplete material in the pack, so its presence shows that the
    // missing field did not end the reading.
    EXPECT_EQ(1, p.scene.camera_size());
    // a light type outside the enumeration counts as missing
    std::string light = SmallPack().light(0).SerializeAsString();
    // 0x10 0x02 is field 2 as a varint with value 2, DIRECTIONAL. Setting the second byte to 3
    // goes past the last enumerator; protobuf then files the value under unknown fields and leaves
    // type unset.
    size_t at = light.find(Bytes({0x10, 0x02}));
    ASSERT_NE(std::string::npos, at);
    light[at + 1] = 3;
    ScenePack::Scene holder;
    *holder.add_light() = SmallPack().light(0);
    std::string scene = holder.SerializeAsString();
    size_t where = scene.find(SmallPack().light(0).SerializeAsString());
    ASSERT_NE(std::string::npos, where);
    // Both strings have the same length, so the length prefix in front of the light stays correct
    // and the changed enumerator is the sole difference.
    scene.replace(where, light.size(), light);
    Parsed q = Parse(scene);
    EXPECT_FALSE(q.ok);
    EXPECT_TRUE(Contains(q.log, "light[0].type")) << q.log;
}

TEST(ScenePackReader, FilesAreReadWholeAndOversizedOnesRefused)
{
    std::string data = SmallPack().SerializeAsString();
    {
        // The inner scope closes the stream, so the whole content is written out before the reader
        // opens the file.
        std::ofstream out("small.SSS", std::ios::binary);
        out << data;
    }
    ScenePack::Scene s;
    EXPECT_TRUE(ReadScenePackFile("small.SSS", &s));
    EXPECT_EQ(1, s.geomobject_size());
    size_t mark = g_Log.GetText().size();
    EXPECT_FALSE(ReadScenePackFile("missing.SSS", &s));
    EXPECT_TRUE(Contains(LogSince(mark), "FAILED to load scene file: missing.SSS\n"));
    // a sparse file of 700 MiB: refused by its size, nothing is read
    HANDLE h = CreateFileA("huge.SSS", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    LARGE_INTEGER size;
    size.QuadPart = 700LL << 20;
    // Moving the pointer and setting the end there gives the file its length of 734,003,200 bytes
    // without writing any content.
    ASSERT_TRUE(SetFilePointerEx(h, size, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(h));
    CloseHandle(h);
    mark = g_Log.GetText().size();
    EXPECT_FALSE(ReadScenePackFile("huge.SSS", &s));
    EXPECT_TRUE(Contains(LogSince(mark), "Scene pack huge.SSS is too large")) << LogSince(mark);
    DeleteFileA("huge.SSS");
}

TEST(ScenePackReader, VertexStrides)
{
    // The strides add up as Direct3D vertex format bits do: 0x112 is position 12, normal 12 and
    // one pair of texture coordinates 8, together 32. 0x212 adds a second pair for 40, and 0x152 a
    // 4-byte colour for 36. A result of 0 means no valid layout: 0x000 and 0x110 have no position,
    // and 0x912 asks for nine coordinate sets where eight is the maximum.
    struct Case
    {
        uint32_t format, stride;
    } cases[] = {
        {0x002, 12}, {0x112, 32}, {0x212, 40}, {0x152, 36}, {0x1C2, 28},
        {0x10000 | 0x112, 36},    // one set of three coordinates
        {0x30000 | 0x112, 28},    // one set of one coordinate
        {0x101C | 0x100, 48},     // XYZB4 + UBYTE4, normal, one set
        {0x4002, 16}, {0x004, 16}, {0x000, 0}, {0x110, 0}, {0x912, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.stride, ScenePackVertexStride(c.format)) << std::hex << c.format;
}

TEST(ScenePackReader, RecordChecksFindBrokenInvariants)
{
    ScenePack::Scene base = SmallPack();
    const ScenePack::Mesh& good = base.geomobject(0).meshframe(0).mesh(0);
    std::string why;
    // The unchanged mesh must pass first, so that each failure below can be put down to its
    // change.
    EXPECT_TRUE(CheckMesh(good, &why)) << why;

    // The lambdas capture nothing, which is what lets them convert to plain function pointers. The
    // expected numbers follow from SmallPack: 96 vertex bytes, 6 index bytes and valid indices 0
    // to 2. Byte 2 is the low byte of the second index, so writing 3 there points just past the
    // last vertex.
    struct Case
    {
        const char* what;
        void (*change)(ScenePack::Mesh*);
        const char* reason;
    } cases[] = {
        {"no position", [](ScenePack::Mesh* m) { m->set_vertexformat(0x110); }, "no valid vertex layout"},
        {"short vertices", [](ScenePack::Mesh* m) { m->mutable_vertices()->resize(95); }, "vertex data holds 95"},
        {"index out of range", [](ScenePack::Mesh* m) { (*m->mutable_indices())[2] = 3; }, "index 3"},
        {"odd index bytes", [](ScenePack::Mesh* m) { m->mutable_indices()->resize(5); }, "index data holds 5"},
        {"negative vertex count", [](ScenePack::Mesh* m) { m->set_numvertices(-1); }, "negative vertex count"},
        {"skinned without four weights",
         [](ScenePack::Mesh* m) {
             // This format has a stride of 40, so the data is resized to match. Without that the
             // length check could fail as well and hide the error about the weights.
             m->set_vertexformat(0x008 | 0x110);
             m->mutable_vertices()->resize(3 * 40);
         },
         "not XYZB4"},
    };
    for (const Case& c : cases)
    {
        // A fresh copy for every case, so that changes do not add up.
        ScenePack::Mesh m = good;
        c.change(&m);
        EXPECT_FALSE(CheckMesh(m, &why)) << c.what;
        EXPECT_TRUE(Contains(why, c.reason)) << c.what << ": " << why;
    }

    ScenePack::GeomObject g = base.geomobject(0);
    g.mutable_object()->clear_matrixframe();
    EXPECT_FALSE(CheckGeomObject(g, &why));
    EXPECT_EQ("no transform key", why);
    g = base.geomobject(0);
    // Leaves 15 of the 16 values. The record check has to catch this, because a repeated field of
    // any length is valid protobuf.
    g.mutable_object()->mutable_matrixframe(0)->mutable_matrix()->mutable_values()->RemoveLast();
    EXPECT_FALSE(CheckGeomObject(g, &why));
    EXPECT_TRUE(Contains(why, "15 matrix values")) << why;
    // animated: a second frame with another vertex count
    g = base.geomobject(0);
    *g.add_meshframe() = g.meshframe(0);
    // Two equal frames are accepted, so the failure below comes from the differing vertex count
    // and not from there being a second frame.
    EXPECT_TRUE(CheckGeomObject(g, &why)) << why;
    auto* other = g.mutable_meshframe(1)->mutable_mesh(0);
    other->set_numvertices(4);
    // The data grows with the count, which keeps the second mesh consistent in itself. What
    // remains wrong is the comparison with the first frame.
    other->mutable_vertices()->resize(4 * 32);
    EXPECT_FALSE(CheckGeomObject(g, &why));
    EXPECT_TRUE(Contains(why, "has 4 vertices, the first frame 3")) << why;

    ScenePack::Camera cam = base.camera(0);
    cam.mutable_projectionmatrix()->add_values(0);
    EXPECT_FALSE(CheckCamera(cam, &why));
    EXPECT_TRUE(Contains(why, "17 values")) << why;

    ScenePack::Scene broken = base;
    // Four indices need 8 bytes, but the data still holds 6. Exactly one problem is expected, so
    // the intact records must add none, and its text must name the object, the frame and the mesh.
    broken.mutable_geomobject(0)->mutable_meshframe(0)->mutable_mesh(0)->set_numindices(4);
    std::vector<std::string> problems;
    EXPECT_FALSE(CheckScenePackRecords(broken, &problems));
    ASSERT_EQ(1u, problems.size());
    EXPECT_TRUE(Contains(problems[0], "GeomObject \"Wheel\": mesh frame 0, mesh 0: index data")) << problems[0];
}

TEST(ScenePackReader, TheSchemaReadsTheFormsTheWireFormatAllows)
{
    // a material whose fields the cases below vary: name "M", four colours,
    // power 20, not two-sided
    auto material = [](const std::string& name, const std::string& extra) {
        // The same key byte 0x12 means different things by level: outside it is a material of the
        // scene, inside it is the diffuse colour of the material.
        return Field(0x12, name + Field(0x12, ColorBytes(1)) + Field(0x1A, ColorBytes(1)) +
                               Field(0x22, ColorBytes(0.5f)) + Field(0x2A, ColorBytes(0)) + Float(0x35, 20) +
                               Varint(0x38, 0) + extra);
    };
    const std::string name = Field(0x0A, "M");

    // a known number with another wire type is skipped: the required name
    // is then missing, everything else is read
    Parsed wrongType = Parse(material(Varint(0x08, 7), ""));
    EXPECT_FALSE(wrongType.ok);
    EXPECT_TRUE(Contains(wrongType.log, "lacks required fields: material[0].name")) << wrongType.log;
    ASSERT_EQ(1, wrongType.scene.material_size());
    EXPECT_EQ(20.0f, wrongType.scene.material(0).power());
    EXPECT_FALSE(wrongType.scene.material(0).has_name());

    // a bool reads any non-zero value as true; a singular number that occurs
    // twice keeps its last value
    Parsed variants = Parse(material(name, Varint(0x38, 5) + Float(0x35, 33)));
    ASSERT_TRUE(variants.ok) << variants.log;
    EXPECT_TRUE(variants.scene.material(0).twosided());
    EXPECT_EQ(33.0f, variants.scene.material(0).power());

    // a singular sub-message that occurs twice is merged: red and green from
    // the first, blue and alpha from the second
    Parsed merged = Parse(material(name, Field(0x12, Float(0x0D, 0.25f) + Float(0x15, 0.5f)) +
                                             Field(0x12, Float(0x1D, 0.75f) + Float(0x25, 0.125f))));
    ASSERT_TRUE(merged.ok) << merged.log;
    const ScenePack::Color& d = merged.scene.material(0).diffuse();
    EXPECT_EQ(0.25f, d.r());
    EXPECT_EQ(0.5f, d.g());
    EXPECT_EQ(0.75f, d.b());
    EXPECT_EQ(0.125f, d.a());

    // names are bytes: text that is not UTF-8 comes back unchanged
    const std::string raw("\xff\xfe" "Wheel\xc3", 8);
    Parsed bytes = Parse(material(Field(0x0A, raw), ""));
    ASSERT_TRUE(bytes.ok) << bytes.log;
    EXPECT_EQ(raw, bytes.scene.material(0).name());

    // occurrences of a repeated field need not be adjacent; their file
    // order is the list
    Parsed spread = Parse(material(Field(0x0A, "A"), "") + Field(0x3A, "{}") + material(Field(0x0A, "B"), ""));
    ASSERT_TRUE(spread.ok) << spread.log;
    ASSERT_EQ(2, spread.scene.material_size());
    EXPECT_EQ("A", spread.scene.material(0).name());
    EXPECT_EQ("B", spread.scene.material(1).name());
    EXPECT_EQ("{}", spread.scene.metadata());

    // field 2 of a geometry object is not part of the schema: skipped and
    // kept with the object, which still reads
    ScenePack::GeomObject g = SmallPack().geomobject(0);
    // Appending bytes to a serialised message adds a field to that same message, so no outer
    // length has to be adjusted until Field wraps the object.
    std::string object = g.SerializeAsString() + Field(0x12, "unused");
    Parsed unknown = Parse(Field(0x1A, object));
    ASSERT_TRUE(unknown.ok) << unknown.log;
    const ScenePack::GeomObject& read = unknown.scene.geomobject(0);
    EXPECT_EQ("Wheel", read.object().name());
    EXPECT_EQ(1, read.meshframe_size());
    // The unknown field must be stored on the object it was found in, not just passed over.
    EXPECT_EQ(1, read.GetReflection()->GetUnknownFields(read).field_count());

    // a negative number is written sign-extended: ten bytes, and read back
    ScenePack::Material negative = SmallPack().material(0);
    negative.set_alpharef(-1);
    std::string encoded = negative.SerializeAsString();
    // Key 0x40 is field 8 as a varint. Sign extension gives 64 set bits: nine groups of seven fill
    // nine bytes, and the last bit takes a tenth. This is the longest varint allowed, so the
    // reader's limit of ten bytes must let it through.
    EXPECT_NE(std::string::npos,
              encoded.find(Bytes({0x40, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})));
    Parsed back = Parse(Field(0x12, encoded));
    ASSERT_TRUE(back.ok) << back.log;
    EXPECT_EQ(-1, back.scene.material(0).alpharef());
}

TEST(ScenePackReader, TheSchemaIsTheOneThePackFormatDescribes)
{
    // package, message count and field count; no field declares a default
    const google::protobuf::FileDescriptor* file = ScenePack::Scene::descriptor()->file();
    EXPECT_EQ("ScenePack", file->package());
    EXPECT_EQ("Scene.proto", file->name());
    // The counts here and below pin the schema: adding or removing a message or field fails this
    // test until the numbers are updated.
    ASSERT_EQ(15, file->message_type_count());
    int fields = 0;
    for (int i = 0; i < file->message_type_count(); ++i)
    {
        const google::protobuf::Descriptor* m = file->message_type(i);
        fields += m->field_count();
        for (int f = 0; f < m->field_count(); ++f)
        {
            EXPECT_FALSE(m->field(f)->has_default_value()) << m->field(f)->full_name();
            // No field is declared packed, so the writer puts out repeated numbers one by one,
            // although packed input is also read.
            EXPECT_FALSE(m->field(f)->is_packed()) << m->field(f)->full_name();
        }
    }
    EXPECT_EQ(70, fields);
    const google::protobuf::EnumDescriptor* type = ScenePack::Light::Type_descriptor();
    ASSERT_EQ(3, type->value_count());
    EXPECT_EQ("POINT", type->FindValueByNumber(0)->name());
    EXPECT_EQ("SPOT", type->FindValueByNumber(1)->name());
    EXPECT_EQ("DIRECTIONAL", type->FindValueByNumber(2)->name());
    // GeomObject: object 1, meshFrame 3, nothing at 2
    const google::protobuf::Descriptor* geom = ScenePack::GeomObject::descriptor();
    // The gap at number 2 is what makes the extra field in the previous test unknown; giving the
    // number to a new field would change that test's meaning.
    EXPECT_EQ(nullptr, geom->FindFieldByNumber(2));
    EXPECT_EQ("meshFrame", geom->FindFieldByNumber(3)->name());
}
