// Caustic light: every water vertex is bent along a refracted ray down to
// the floor plane z = BottomHeight and projected into the caustic target
// from the projection camera.
//   c0-c3   transposed translation of the water grid (rows)
//   c4-c7   transposed translation x caustic view x projection scaling
//   c8      (BottomHeight, Refraction, 0, 0)
//   c9      projection camera's view direction
//   c10-c13 inverse translation (not transposed)
//   c14     (0.5, 0, 0, 0)
//   c15     (NormalScale, NormalScale, 1, 1)
vs.1.1
dcl_position v0
dcl_normal v1
dcl_texcoord0 v2

// P: world position of the water vertex
dp4 r0.x, v0, c0
dp4 r0.y, v0, c1
dp4 r0.z, v0, c2
dp4 r0.w, v0, c3

// E: unit view direction
dp3 r1.w, c9, c9
rsq r1.w, r1.w
mul r1.xyz, c9, r1.w

// N: the scaled normal carried as a direction (the translation must not
// reach it), then normalised
mul r2, v1, c15
dp3 r3.x, r2, c0
dp3 r3.y, r2, c1
dp3 r3.z, r2, c2
dp3 r3.w, r3, r3
rsq r3.w, r3.w
mul r3.xyz, r3, r3.w

// d = E.N, s = sqrt(|0.5 - d - 0.5 a^2|), k = d - a s
dp3 r4.x, r1, r3
mul r4.y, c8.y, c8.y
mad r4.z, -c14.x, r4.y, c14.x
add r4.z, r4.z, -r4.x
rsq r4.z, r4.z
rcp r4.z, r4.z
mad r4.w, -c8.y, r4.z, r4.x

// R = normalise(a k N + E)
mul r4.w, r4.w, c8.y
mad r5.xyz, r4.w, r3, r1
dp3 r5.w, r5, r5
rsq r5.w, r5.w
mul r5.xyz, r5, r5.w

// X = P + t R on the plane z = BottomHeight
add r6.x, c8.x, -r0.z
rcp r6.y, r5.z
mul r6.x, r6.x, r6.y
mad r7.xyz, r6.x, r5, r0

// X back into the grid's own frame, so that c4-c7 translate it once
mul r8, r7.x, c10
mad r8, r7.y, c11, r8
mad r8, r7.z, c12, r8
add r8, r8, c13

dp4 oPos.x, r8, c4
dp4 oPos.y, r8, c5
dp4 oPos.z, r8, c6
dp4 oPos.w, r8, c7
mad oD0.xyz, r7, c14.x, c14.x
mov oD0.w, c14.x
mov oT0, v2
