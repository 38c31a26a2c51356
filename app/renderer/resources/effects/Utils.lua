-- Helpers of the effect templates: lines of text and the XML pieces that
-- every material effect repeats (sampler stages, shader constants, code
-- sections). Every function returns text; the templates print it.

-- The arguments joined, each followed by a line end.
function Lines(...)
    local parts = {}
    for i = 1, select("#", ...) do
        parts[#parts + 1] = select(i, ...) .. "\n"
    end
    return table.concat(parts)
end

-- The list joined with the separator.
function Join(list, separator)
    return table.concat(list, separator)
end

-- A sampler stage with linear filtering. address true uses the map's own
-- address modes, a text (such as "Clamp") that mode; none leaves the
-- sampler's (the cube maps have none).
function SamplerStage(name, address)
    local text = Lines('      <Stage>',
                       '        <Texture Value="Variable:' .. name .. '"/>',
                       '        <SamplerState State="MinFilter" Value="Linear"/>',
                       '        <SamplerState State="MagFilter" Value="Linear"/>',
                       '        <SamplerState State="MipFilter" Value="Linear"/>')
    if address == true then
        text = text .. Lines('        <SamplerState State="AddressU" Value="Variable:' .. name .. 'AddressU"/>',
                             '        <SamplerState State="AddressV" Value="Variable:' .. name .. 'AddressV"/>')
    elseif address then
        text = text .. Lines('        <SamplerState State="AddressU" Value="' .. address .. '"/>',
                             '        <SamplerState State="AddressV" Value="' .. address .. '"/>')
    end
    return text .. Lines('      </Stage>')
end

-- Shader constants, one line each: kind is "Vertex" or "Pixel", type
-- "Matrix" or "Float4".
function Constants(kind, type, names)
    local text = ""
    for _, name in ipairs(names) do
        text = text .. Lines('      <' .. kind .. 'ShaderConstant Type="' .. type .. '" Value="Variable:' .. name .. '"/>')
    end
    return text
end

-- A shader's code section: the text stands as it is inside CDATA.
function HlslCode(profile, code)
    return '        <Code Type="hlsl" Profile="' .. profile .. '"><![CDATA[\n' .. code .. ']]></Code>\n'
end

-- The vertex declaration: one list of registers per stream, each register
-- a {type, number, semantics} triple.
function VertexDeclaration(streams)
    local text = Lines('        <Declaration>')
    for _, stream in ipairs(streams) do
        text = text .. Lines('          <Stream>')
        for _, register in ipairs(stream) do
            text = text .. Lines('            <Register Type="' .. register[1] .. '" Number="' .. register[2] ..
                                 '" Semantics="' .. register[3] .. '"/>')
        end
        text = text .. Lines('          </Stream>')
    end
    return text .. Lines('        </Declaration>')
end

-- The texture-coordinate set a map is read with, as the material hands it
-- over ("<Map>TexCoordIndex"); 0 for a map it does not name.
function TexCoordIndex(map)
    return Variable[map .. "TexCoordIndex"]
end
