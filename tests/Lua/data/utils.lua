-- Test library: counts how often it runs and offers a helper.
utils_loads = (utils_loads or 0) + 1
function Repeat(text, count)
    return string.rep(text, count)
end
