#pragma once
// Meshes live in the Graphics library and reach their owner and the scene
// through Mesh's scene links; the scene installs its answers once.

// Installs the scene's links (idempotent).
void InstallSceneMeshLinks();
