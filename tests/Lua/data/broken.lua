-- Test library with a syntax error.
function Broken(
