-- Lighting of the material effects' pixel shaders: the light's direction,
-- the Lambert term, the attenuation of the light's range values, the
-- highlight and the sum of ambient, diffuse and specular light. Each
-- function returns lines of HLSL for the body of a pixel shader's main;
-- they read the shader constants LightPosition, LightMaterialDiffuse,
-- LightMaterialAmbient, LightMaterialSpecular, LightRangeValues and
-- EyePosition, and the local values world (the pixel's world position) and
-- n (the unit normal) that the shader has set before.
require("UTILS")

-- The pixel shader constants of the lighting, in register order; with
-- specular the highlight's two as well.
function LightingConstantNames(specular)
    local names = {"LightPosition", "LightMaterialDiffuse", "LightMaterialAmbient"}
    if specular then
        names[#names + 1] = "LightMaterialSpecular"
    end
    names[#names + 1] = "LightRangeValues"
    if specular then
        names[#names + 1] = "EyePosition"
    end
    return names
end

-- The direction to the light (l), its distance and the Lambert term.
function LightDirection()
    return Lines("    float3 toLight = LightPosition.xyz - world;",
                 "    float distance = length(toLight);",
                 "    float3 l = toLight / max(distance, 0.0001);",
                 "    float lambert = saturate(dot(n, l));")
end

-- The direction to the eye and the Blinn highlight of the given exponent;
-- gate is the expression that ends the highlight where the surface turns
-- from the light.
function Highlight(exponent, gate)
    return Lines("    float3 toEye = normalize(EyePosition.xyz - world);",
                 "    float highlight = pow(saturate(dot(n, normalize(l + toEye))), " .. exponent .. ") * " ..
                     gate .. ";")
end

-- The attenuation of the light's range values over its distance.
function Attenuation()
    return Lines("    float falloff = LightRangeValues.x + (LightRangeValues.y + LightRangeValues.z * distance) * distance;",
                 "    float attenuation = saturate(1.0 / max(falloff, 0.0001));")
end

-- The light that reaches the surface: ambient plus the attenuated diffuse.
-- With baked, the light map's value in the shader's local baked dims the
-- light's share by its shadow (red) and the ambient by the sky's occlusion
-- (green).
function DiffuseLight(baked)
    if baked then
        return Lines("    float3 light = LightMaterialAmbient.rgb * baked.g + LightMaterialDiffuse.rgb * lambert * " ..
                     "attenuation * baked.r;")
    end
    return Lines("    float3 light = LightMaterialAmbient.rgb + LightMaterialDiffuse.rgb * lambert * attenuation;")
end

-- The attenuated highlight in the material's specular colour; with baked,
-- none in the baked shadow.
function SpecularLight(baked)
    return Lines("    float3 specular = LightMaterialSpecular.rgb * highlight * attenuation" ..
                 (baked and " * baked.r" or "") .. ";")
end
