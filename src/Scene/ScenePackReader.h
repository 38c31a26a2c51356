#pragma once
// Reading a scene pack: one ScenePack::Scene message in the protocol-buffer
// wire format, without a header. A pack is outside input (a built-in
// resource, or a file a user may have replaced), so every read is
// bounds-checked and a damaged pack is refused with a log line that says
// where and how it is damaged.

#include "Scene.pb.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The parser's total-bytes limit (640 MiB) and the protobuf runtime's
// nesting limit.
constexpr uint64_t kScenePackByteLimit = 671088640;
constexpr int kScenePackNestingLimit = 100;

// Walks the wire format of a pack without building any message: every key
// and varint must end inside the data, every length must stay inside its
// enclosing message, wire types must be valid, groups must be closed and
// nesting must stay within the limit. A key of 0 or an end-group key at the
// top level ends the pack (the rest is not looked at). On a fault: false,
// and *error (when given) names the field path, the byte offset and the
// fault.
bool CheckScenePackWire(const void* data, size_t size, std::string* error);

// Parses a pack held in memory into *scene (cleared first). Refused, with
// a log line naming the pack and the fault followed by
// "FAILED to parse scene file: %s\n": data over the byte limit, damaged wire
// data (see CheckScenePackWire) and missing required fields. The message
// then keeps what the parser could read before the fault, as the scene
// loader expects. name only labels the log lines.
bool ParseScenePack(const void* data, size_t size, const char* name, ScenePack::Scene* scene);

// Reads a whole pack file (refusing one over the byte limit) and parses it
// as ParseScenePack does. A file that cannot be opened or read logs
// "FAILED to load scene file: %s\n".
bool ReadScenePackFile(const char* path, ScenePack::Scene* scene);

// Bytes per vertex of a Direct3D 9 flexible vertex format, as
// D3DXGetFVFVertexSize computes it; 0 for a format without a position or
// with an invalid position or texture-coordinate count.
uint32_t ScenePackVertexStride(uint32_t vertexFormat);

// The builders of the scene rely on invariants the wire format cannot
// express: at least one transform key per object, 16 values in every
// matrix, vertex and index data of the stated lengths, indices below the
// vertex count, matching meshes in every frame of an animated object.
// Each check returns true when the record keeps them; otherwise false with
// a description in *problem, so that the loader can refuse the record.
bool CheckObjectProperties(const ScenePack::ObjectProperties& object, std::string* problem);
bool CheckMesh(const ScenePack::Mesh& mesh, std::string* problem);
bool CheckGeomObject(const ScenePack::GeomObject& object, std::string* problem);
bool CheckCamera(const ScenePack::Camera& camera, std::string* problem);
bool CheckLight(const ScenePack::Light& light, std::string* problem);

// Every check above over a whole pack; each problem is one text that starts
// with the kind and name of the record. True when there is none.
bool CheckScenePackRecords(const ScenePack::Scene& scene, std::vector<std::string>* problems);
