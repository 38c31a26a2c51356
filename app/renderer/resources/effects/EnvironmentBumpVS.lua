-- The vertex side of the environment-mapped (metal) effects, with or
-- without a bump map and a light map: without a bump map the vertices carry
-- position, normal and the texture coordinates; with one, BUMPVS adds the
-- tangent frame.
require("UTILS")
require("BUMPVS")

function EnvironmentVertexDeclaration(bump, light)
    if bump then
        return BumpVertexDeclaration(light)
    end
    local registers = {{"Float3", 0, "Position"}, {"Float3", 0, "Normal"},
                       {"Float2", TexCoordIndex("Diffuse"), "Texcoord"}}
    if light then
        registers[#registers + 1] = {"Float2", TexCoordIndex("Light"), "Texcoord"}
    end
    return VertexDeclaration({registers})
end

function EnvironmentVertexShader(bump, light)
    if bump then
        return BumpVertexShader(light)
    end
    local output, parameters, body = "", ")", ""
    if light then
        output = Lines("    float2 lightcoord : TEXCOORD3;")
        parameters = ",\n              float2 lightcoord : TEXCOORD" .. TexCoordIndex("Light") .. ")"
        body = Lines("    o.lightcoord = lightcoord;")
    end
    return Lines("struct VsOutput",
                 "{",
                 "    float4 position : POSITION;",
                 "    float2 texcoord : TEXCOORD0;",
                 "    float3 world : TEXCOORD1;",
                 "    float3 normal : TEXCOORD2;") .. output ..
           Lines("};",
                 "",
                 "VsOutput main(float3 position : POSITION, float3 normal : NORMAL, float2 texcoord : TEXCOORD" ..
                     TexCoordIndex("Diffuse") .. parameters,
                 "{",
                 "    VsOutput o;",
                 "    o.position = mul(float4(position, 1), WorldViewProjectionMatrix);",
                 "    o.world = mul(float4(position, 1), WorldMatrix).xyz;",
                 "    o.normal = mul(float4(normal, 0), InverseTransposeWorldMatrix).xyz;",
                 "    // The map's texture matrix in the fixed-function convention: the third",
                 "    // row carries the translation of two-component coordinates.",
                 "    o.texcoord = mul(DiffuseTransformMatrix, float4(texcoord, 1, 0)).xy;") .. body ..
           Lines("    return o;",
                 "}")
end

-- The vertex shader constants, in register order.
function EnvironmentVertexConstantNames()
    return {"WorldViewProjectionMatrix", "WorldMatrix", "InverseTransposeWorldMatrix", "DiffuseTransformMatrix"}
end
