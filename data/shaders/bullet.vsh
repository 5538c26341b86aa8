#version 330 core
// Bullets: a small square at the bullet, tinted per instance (heavier shots
// redder, bullets inside an enemy forcefield bluer).
uniform mat4 u_matrix;
in vec2 v_pos;
in vec2 v_tex_coords;
in vec2 i_pos;
in vec3 i_tint;
out vec2 f_tex_coords;
out vec3 f_tint;
void main() {
    gl_Position = u_matrix * vec4(i_pos + v_pos, 0.0, 1.0);
    f_tex_coords = v_tex_coords;
    f_tint = i_tint;
}
