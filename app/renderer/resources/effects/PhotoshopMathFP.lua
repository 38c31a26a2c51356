-- The layer blend modes of image editors, in floating-point HLSL: the
-- helper functions a shader needs and the expression that blends an upper
-- layer over a base colour by mode number (the material's MatDiffMixType:
-- 1 multiply, 2 overlay, 3 add, 4 colour, 5 screen). Colours are float3
-- in 0..1.

-- The helper functions, to stand before the shader's main.
function BlendFunctions()
    return [[
float BlendLuminosity(float3 c)
{
    return dot(c, float3(0.3, 0.59, 0.11));
}

// The colour with its luminosity moved to lum, brought back into 0..1
// without changing its hue.
float3 BlendSetLuminosity(float3 c, float lum)
{
    c += lum - BlendLuminosity(c);
    float l = BlendLuminosity(c);
    float low = min(min(c.r, c.g), c.b);
    float high = max(max(c.r, c.g), c.b);
    if (low < 0)
        c = l + (c - l) * l / max(l - low, 0.0001);
    if (high > 1)
        c = l + (c - l) * (1 - l) / max(high - l, 0.0001);
    return c;
}

float3 BlendOverlay(float3 base, float3 layer)
{
    float3 dark = 2 * base * layer;
    float3 bright = 1 - 2 * (1 - base) * (1 - layer);
    return lerp(dark, bright, step(0.5, base));
}
]]
end

-- The expression that blends layer over base by the mode; an unknown mode
-- multiplies, as the material does with an unknown mode name.
function BlendExpression(mode, base, layer)
    if mode == 2 then
        return "BlendOverlay(" .. base .. ", " .. layer .. ")"
    elseif mode == 3 then
        return "saturate(" .. base .. " + " .. layer .. ")"
    elseif mode == 4 then
        return "BlendSetLuminosity(" .. layer .. ", BlendLuminosity(" .. base .. "))"
    elseif mode == 5 then
        return "1 - (1 - " .. base .. ") * (1 - " .. layer .. ")"
    end
    return "(" .. base .. " * " .. layer .. ")"
end
