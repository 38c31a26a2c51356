-- Test library required by its full name.
function Screen(a, b)
    return "1 - (1 - " .. a .. ") * (1 - " .. b .. ")"
end
