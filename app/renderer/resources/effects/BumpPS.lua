-- The pixel side of the bump-mapped material effects: the inputs that the
-- vertex shader of BUMPVS hands over and the normal bent by the bump map,
-- a tangent-space normal map (x along the tangent, y along the binormal).
require("UTILS")

-- The parameters of main, matching VsOutput of BUMPVS.
function BumpPixelParameters()
    return "float2 texcoord : TEXCOORD0, float3 world : TEXCOORD1, float3 normal : TEXCOORD2,\n" ..
           "            float3 tangent : TEXCOORD3, float3 binormal : TEXCOORD4, float2 bumpcoord : TEXCOORD5"
end

-- The unit normal n of the bump map in world space.
function BumpNormal()
    return Lines("    float3 bump = tex2D(Bump, bumpcoord).rgb * 2 - 1;",
                 "    float3 n = normalize(normalize(tangent) * bump.x + normalize(binormal) * bump.y + " ..
                     "normalize(normal) * bump.z);")
end
