-- Test library that never ends.
while true do end
