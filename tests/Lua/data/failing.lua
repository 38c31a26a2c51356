-- Test library that fails while it runs, after defining one function.
function BeforeFailure() return "defined" end
error("library failed")
