-- The vertex side of the bump-mapped material effects: the declaration
-- with the tangent frame on stream 1 (tangent with w = 1, then binormal),
-- the output structure and the vertex shader that carries the world
-- position, the normal, the tangent frame and both texture coordinates to
-- the pixel shader. The bump map is read with the texture-coordinate set
-- the material hands over as BumpTexCoordIndex.
require("UTILS")

-- The texture-coordinate sets the vertices must carry: the diffuse map's
-- and the bump map's, each once, in increasing order.
local function TexCoordSets()
    local diffuse, bump = TexCoordIndex("Diffuse"), TexCoordIndex("Bump")
    if diffuse == bump then
        return {diffuse}
    end
    return {math.min(diffuse, bump), math.max(diffuse, bump)}
end

-- The input name of a texture-coordinate set: the first set is texcoord.
local function TexCoordInput(index)
    if index == TexCoordSets()[1] then
        return "texcoord"
    end
    return "texcoord" .. index
end

function BumpVertexDeclaration()
    local first = {{"Float3", 0, "Position"}, {"Float3", 0, "Normal"}}
    for _, index in ipairs(TexCoordSets()) do
        first[#first + 1] = {"Float2", index, "Texcoord"}
    end
    return VertexDeclaration({first, {{"Float4", 0, "Tangent"}, {"Float3", 0, "Binormal"}}})
end

-- The output structure; more lines of the caller's come before its end.
function BumpVertexOutput(extra)
    return Lines("struct VsOutput",
                 "{",
                 "    float4 position : POSITION;",
                 "    float2 texcoord : TEXCOORD0;",
                 "    float3 world : TEXCOORD1;",
                 "    float3 normal : TEXCOORD2;",
                 "    float3 tangent : TEXCOORD3;",
                 "    float3 binormal : TEXCOORD4;",
                 "    float2 bumpcoord : TEXCOORD5;") .. (extra or "") .. Lines("};")
end

-- The parameters of main: position, normal, the texture-coordinate sets,
-- then the tangent frame.
function BumpVertexParameters()
    local inputs = {}
    for _, index in ipairs(TexCoordSets()) do
        inputs[#inputs + 1] = "float2 " .. TexCoordInput(index) .. " : TEXCOORD" .. index
    end
    return "float3 position : POSITION, float3 normal : NORMAL, " .. Join(inputs, ", ") .. ",\n" ..
           "              float4 tangent : TANGENT0, float3 binormal : BINORMAL0"
end

-- The statements that fill the output structure o.
function BumpVertexBody()
    return Lines("    o.position = mul(float4(position, 1), WorldViewProjectionMatrix);",
                 "    o.world = mul(float4(position, 1), WorldMatrix).xyz;",
                 "    o.normal = mul(float4(normal, 0), InverseTransposeWorldMatrix).xyz;",
                 "    o.tangent = mul(float4(tangent.xyz, 0), WorldMatrix).xyz;",
                 "    o.binormal = mul(float4(binormal, 0), WorldMatrix).xyz;",
                 "    o.texcoord = mul(DiffuseTransformMatrix, float4(" .. TexCoordInput(TexCoordIndex("Diffuse")) ..
                     ", 1, 0)).xy;",
                 "    o.bumpcoord = " .. TexCoordInput(TexCoordIndex("Bump")) .. ";")
end

-- The whole vertex shader of a bump-mapped effect.
function BumpVertexShader()
    return BumpVertexOutput() .. "\n" ..
           "VsOutput main(" .. BumpVertexParameters() .. ")\n" ..
           Lines("{", "    VsOutput o;") .. BumpVertexBody() .. Lines("    return o;", "}")
end

-- The vertex shader constants of a bump-mapped effect, in register order.
function BumpVertexConstantNames()
    return {"WorldViewProjectionMatrix", "WorldMatrix", "InverseTransposeWorldMatrix", "DiffuseTransformMatrix"}
end
