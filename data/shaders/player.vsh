#version 330 core
// Ships: the mesh points along +x and is turned by the heading vector.
uniform mat4 u_matrix;
in vec2 v_pos;
in vec2 v_tex_coords;
in vec2 i_pos;
in vec2 i_dir;
in vec3 i_colour;
in float i_brightness;
in float i_alpha;
out vec2 f_tex_coords;
out vec3 f_colour;
out float f_alpha;
void main() {
    vec2 turned = vec2(v_pos.x * i_dir.x - v_pos.y * i_dir.y, v_pos.x * i_dir.y + v_pos.y * i_dir.x);
    gl_Position = u_matrix * vec4(i_pos + turned, 0.0, 1.0);
    f_tex_coords = v_tex_coords;
    f_colour = i_colour * i_brightness;
    f_alpha = i_alpha;
}
