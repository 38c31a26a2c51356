-- The pixel side of the bump-mapped material effects: the inputs that the
-- vertex shader of BUMPVS hands over and the normal bent by the bump map,
-- a tangent-space normal map (x along the tangent, y along the binormal).
require("UTILS")

-- The parameters of main, matching VsOutput of BUMPVS; with light the
-- first carries the light map's coordinates too (BumpPixelCoordinates
-- takes them apart).
function BumpPixelParameters(light)
    local first = light and "float4 coords : TEXCOORD0" or "float2 texcoord : TEXCOORD0"
    return first .. ", float3 world : TEXCOORD1, float3 normal : TEXCOORD2,\n" ..
           "            float3 tangent : TEXCOORD3, float3 binormal : TEXCOORD4, float2 bumpcoord : TEXCOORD5"
end

-- texcoord and lightcoord out of the packed coordinates (light only).
function BumpPixelCoordinates(light)
    if not light then
        return ""
    end
    return Lines("    float2 texcoord = coords.xy;", "    float2 lightcoord = coords.zw;")
end

-- The unit normal n of the bump map in world space.
function BumpNormal()
    return Lines("    float3 bump = tex2D(Bump, bumpcoord).rgb * 2 - 1;",
                 "    float3 n = normalize(normalize(tangent) * bump.x + normalize(binormal) * bump.y + " ..
                     "normalize(normal) * bump.z);")
end
