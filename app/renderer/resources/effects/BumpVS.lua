-- The vertex side of the bump-mapped material effects: the declaration
-- with the tangent frame on stream 1 (tangent with w = 1, then binormal),
-- the output structure and the vertex shader that carries the world
-- position, the normal, the tangent frame and the texture coordinates to
-- the pixel shader. The maps are read with the texture-coordinate sets the
-- material hands over ("DiffuseTexCoordIndex", "BumpTexCoordIndex",
-- "LightTexCoordIndex"). With light, a light map's coordinates travel in
-- the second half of the float4 texcoord: a separate two-component output
-- beyond TEXCOORD5 does not reach the pixel shader on every device.
require("UTILS")

-- The texture-coordinate sets the vertices must carry, each once, in
-- increasing order: the diffuse map's, the bump map's and with light the
-- light map's.
local function TexCoordSets(light)
    local sets, seen = {}, {}
    local wanted = {TexCoordIndex("Diffuse"), TexCoordIndex("Bump")}
    if light then
        wanted[#wanted + 1] = TexCoordIndex("Light")
    end
    for _, index in ipairs(wanted) do
        if not seen[index] then
            seen[index] = true
            sets[#sets + 1] = index
        end
    end
    table.sort(sets)
    return sets
end

-- The input name of a texture-coordinate set: the diffuse map's is
-- texcoord, the light map's own lightcoord, any other texcoord<n>.
function TexCoordInput(index, light)
    if index == TexCoordIndex("Diffuse") then
        return "texcoord"
    elseif light and index == TexCoordIndex("Light") then
        return "lightcoord"
    end
    return "texcoord" .. index
end

function BumpVertexDeclaration(light)
    local first = {{"Float3", 0, "Position"}, {"Float3", 0, "Normal"}}
    for _, index in ipairs(TexCoordSets(light)) do
        first[#first + 1] = {"Float2", index, "Texcoord"}
    end
    return VertexDeclaration({first, {{"Float4", 0, "Tangent"}, {"Float3", 0, "Binormal"}}})
end

-- The output structure.
function BumpVertexOutput(light)
    local texcoord = "    float2 texcoord : TEXCOORD0;"
    if light then
        texcoord = "    float4 texcoord : TEXCOORD0;  // the colour's pair, the light map's pair"
    end
    return Lines("struct VsOutput",
                 "{",
                 "    float4 position : POSITION;",
                 texcoord,
                 "    float3 world : TEXCOORD1;",
                 "    float3 normal : TEXCOORD2;",
                 "    float3 tangent : TEXCOORD3;",
                 "    float3 binormal : TEXCOORD4;",
                 "    float2 bumpcoord : TEXCOORD5;",
                 "};")
end

-- The parameters of main: position, normal and the diffuse map's
-- coordinates, then on a second line the other sets and the tangent frame.
function BumpVertexParameters(light)
    local others = {}
    for _, index in ipairs(TexCoordSets(light)) do
        if index ~= TexCoordIndex("Diffuse") then
            others[#others + 1] = "float2 " .. TexCoordInput(index, light) .. " : TEXCOORD" .. index .. ", "
        end
    end
    return "float3 position : POSITION, float3 normal : NORMAL, float2 texcoord : TEXCOORD" ..
           TexCoordIndex("Diffuse") .. ",\n" ..
           "              " .. Join(others, "") .. "float4 tangent : TANGENT0, float3 binormal : BINORMAL0"
end

-- The statements that fill the output structure o.
function BumpVertexBody(light)
    local text = Lines("    o.position = mul(float4(position, 1), WorldViewProjectionMatrix);",
                       "    o.world = mul(float4(position, 1), WorldMatrix).xyz;",
                       "    o.normal = mul(float4(normal, 0), InverseTransposeWorldMatrix).xyz;",
                       "    o.tangent = mul(float4(tangent.xyz, 0), WorldMatrix).xyz;",
                       "    o.binormal = mul(float4(binormal, 0), WorldMatrix).xyz;",
                       "    o.texcoord" .. (light and ".xy" or "") ..
                           " = mul(DiffuseTransformMatrix, float4(texcoord, 1, 0)).xy;",
                       "    o.bumpcoord = " .. TexCoordInput(TexCoordIndex("Bump"), light) .. ";")
    if light then
        text = text .. Lines("    o.texcoord.zw = " .. TexCoordInput(TexCoordIndex("Light"), light) .. ";")
    end
    return text
end

-- The whole vertex shader of a bump-mapped effect.
function BumpVertexShader(light)
    return BumpVertexOutput(light) .. "\n" ..
           "VsOutput main(" .. BumpVertexParameters(light) .. ")\n" ..
           Lines("{", "    VsOutput o;") .. BumpVertexBody(light) .. Lines("    return o;", "}")
end

-- The vertex shader constants of a bump-mapped effect, in register order.
function BumpVertexConstantNames()
    return {"WorldViewProjectionMatrix", "WorldMatrix", "InverseTransposeWorldMatrix", "DiffuseTransformMatrix"}
end
