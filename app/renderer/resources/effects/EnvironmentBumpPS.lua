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
-- share of the reflection. With baked, the light map's sky occlusion
-- dims the reflections.
function MetalReflection(baked)
    local sunSide = Lines("    float sunSide = 0.5 + 0.5 * saturate(4 * dot(normalize(normal), l) + 0.5);")
    if baked then
        sunSide = Lines("    // What the baked occlusion hides of the sky it hides of the room too.",
                        "    float sunSide = (0.5 + 0.5 * saturate(4 * dot(normalize(normal), l) + 0.5)) * " ..
                            "(0.35 + 0.65 * baked.g);")
    end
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
                 "    float3 tint = base.rgb * 1.2 + 0.05;") .. sunSide ..
           Lines("    float3 environment = texCUBE(Environment, r).rgb * tint * mirror * sunSide;",
                 "    float3 sheen = texCUBE(Specular, r).rgb * tint * MetalParams.y * sunSide;")
end

-- The whole pixel shader of a metal effect; with light the light map
-- (the sun's baked shadow in red, the sky's occlusion in green) dims it.
function EnvironmentPixelShader(bump, light)
    local parameters = "float2 texcoord : TEXCOORD0, float3 world : TEXCOORD1, float3 normal : TEXCOORD2"
    local coordinates, normal = "", Lines("    float3 n = normalize(normal);")
    if light then
        parameters = parameters .. ",\n            float2 lightcoord : TEXCOORD3"
    end
    if bump then
        parameters = BumpPixelParameters(light)
        coordinates = BumpPixelCoordinates(light)
        normal = BumpNormal()
    end
    local baked = ""
    if light then
        baked = Lines("    float4 baked = tex2D(Light, lightcoord);")
    end
    return "float4 main(" .. parameters .. ") : COLOR0\n" ..
           Lines("{") .. coordinates .. Lines("    float4 base = tex2D(Diffuse, texcoord);") .. baked ..
           normal ..
           LightDirection() ..
           Highlight(400, "saturate(4 * lambert)") ..
           Attenuation() ..
           DiffuseLight(light) ..
           MetalReflection(light) ..
           Lines("    // The sun's highlight: small and bright, in the metal's colour.") ..
           SpecularLight(light) ..
           Lines("    return float4(base.rgb * light * (1 - 0.7 * mirror) + environment + sheen + specular, base.a);",
                 "}")
end
