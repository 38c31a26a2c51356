// Positions and normals of one scene mesh in system memory.

#include "Engine/SoftwareMesh.h"

#include "Engine/Log.h"
#include "Scene.pb.h"

#include <d3dx9.h>

#include <cstring>

SoftwareMesh::SoftwareMesh(const ScenePack::Mesh& message)
{
    const DWORD format = static_cast<DWORD>(message.vertexformat());
    const UINT stride = D3DXGetFVFVertexSize(format);
    // Passing this test also means stride is not zero, which the divisions below rely on. A mesh
    // without vertices stays empty and logs nothing.
    if (stride < sizeof(Vertex) || message.numvertices() <= 0)
    {
        if (message.numvertices() > 0)
            LogPrintf("ERROR: software mesh: vertex format 0x%X holds no position and normal\n", unsigned(format));
        return;
    }
    const std::string& bytes = message.vertices();
    size_t count = size_t(message.numvertices());
    // Dividing avoids an overflow that count * stride could have. With 1000 bytes and a stride of
    // 32, only 31 whole vertices are kept.
    if (bytes.size() / stride < count)
    {
        LogPrintf("ERROR: software mesh: %u bytes of vertex data for %u vertices of %u bytes\n",
                  unsigned(bytes.size()), unsigned(count), stride);
        count = bytes.size() / stride;
    }
    m_Vertices.resize(count);
    // Copies the leading part of each vertex and skips the remaining stride bytes; memcpy needs no
    // alignment of the source.
    for (size_t i = 0; i < count; ++i)
        std::memcpy(&m_Vertices[i], bytes.data() + i * stride, sizeof(Vertex));
}
