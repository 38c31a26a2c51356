#pragma once
// One switch for the frame's speed-ups that must not change the picture:
// the water passes drawing only what the water can show, the water mesh
// written only when it changed, the caches of device bindings and the
// opaque parts drawn grouped by effect and texture. Switched off
// ("/REFERENCEFRAME" on the renderer's command line) the frame is drawn the
// plain way, as a reference to compare the fast frame with.

namespace SpeedUps
{
bool Enabled();
void SetEnabled(bool enabled);
}  // namespace SpeedUps
