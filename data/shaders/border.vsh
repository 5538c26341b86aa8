#version 330 core
// Everything outside the world square. Each axis of a vertex comes either
// from clip space (beyond the screen edge) or from the world's edge placed
// by the camera, so the bands reach the screen edges at any zoom.
uniform mat4 u_matrix;
uniform vec2 u_world_size;
in vec2 world_pos;
in vec2 ndc_pos;
in vec2 use_ndc;
void main() {
    vec4 world = u_matrix * vec4(world_pos * u_world_size, 0.0, 1.0);
    vec2 placed = world.xy / world.w;
    // Per axis, not mix(): an infinite world coordinate times 0 would be NaN.
    gl_Position = vec4(use_ndc.x > 0.5 ? ndc_pos.x : placed.x, use_ndc.y > 0.5 ? ndc_pos.y : placed.y, 0.0, 1.0);
}
