-- The pixel side of the environment-mapped (metal) effects, with or
-- without a bump map: the diffuse texture lit by the first light, the
-- environment cube reflected about the (bent) normal and tinted by the
-- metal's own colour, the blurred specular cube as sheen and a sharp
-- highlight. The cube maps are Y-up, the scene Z-up. MetalParams carries
-- the tuning values EnvironmentFactor, SpecularFactor, FresnelPow and
-- MinReflect of the material group.
require("UTILS")
require("LIGHTING")
require("BUMPPS")

-- The pixel shader constants: the lighting's and MetalParams, which the
-- material group's tuning values fill.
function EnvironmentPixelConstants()
    return Constants("Pixel", "Float4", LightingConstantNames(true)) ..
           '      <PixelShaderConstant Type="Float4" Value="Variable:MetalParams" ParamX="EnvironmentFactor" ' ..
           'ParamY="SpecularFactor" ParamZ="FresnelPow" ParamW="MinReflect"/>\n'
end

-- The reflection of the surroundings: the statements that leave
-- environment and sheen (both in the metal's colour) and mirror, the
-- share of the reflection.
function MetalReflection()
    return Lines("    // Metal is mostly mirror: it shows its surroundings in its own colour",
                 "    // (EnvironmentFactor sets the share, the Fresnel term adds to it at",
                 "    // grazing angles) and scatters little light of its own, so the dark",
                 "    // floor it mirrors gives it depth. The sharp cube is the mirror image,",
                 "    // the blurred one (SpecularFactor) a soft sheen over it. Reflections",
                 "    // on the side turned from the sun are dimmer, as the room's light",
                 "    // mostly comes from the sun's side.",
                 "    float3 r = reflect(-toEye, n).xzy;",
                 "    float facing = saturate(dot(toEye, n));",
                 "    float fresnel = MetalParams.w + (1 - MetalParams.w) * pow(1 - facing, max(MetalParams.z, 0.01));",
                 "    float mirror = saturate(MetalParams.x * (1 + fresnel));",
                 "    float3 tint = base.rgb * 1.2 + 0.05;",
                 "    float sunSide = 0.5 + 0.5 * saturate(4 * dot(normalize(normal), l) + 0.5);",
                 "    float3 environment = texCUBE(Environment, r).rgb * tint * mirror * sunSide;",
                 "    float3 sheen = texCUBE(Specular, r).rgb * tint * MetalParams.y * sunSide;")
end

-- The whole pixel shader of a metal effect.
function EnvironmentPixelShader(bump)
    local parameters = "float2 texcoord : TEXCOORD0, float3 world : TEXCOORD1, float3 normal : TEXCOORD2"
    local normal = Lines("    float3 n = normalize(normal);")
    if bump then
        parameters = BumpPixelParameters()
        normal = BumpNormal()
    end
    return "float4 main(" .. parameters .. ") : COLOR0\n" ..
           Lines("{", "    float4 base = tex2D(Diffuse, texcoord);") ..
           normal ..
           LightDirection() ..
           Highlight(400, "saturate(4 * lambert)") ..
           Attenuation() ..
           DiffuseLight() ..
           MetalReflection() ..
           Lines("    // The sun's highlight: small and bright, in the metal's colour.") ..
           SpecularLight() ..
           Lines("    return float4(base.rgb * light * (1 - 0.7 * mirror) + environment + sheen + specular, base.a);",
                 "}")
end
