#version 330 core
// A disc of radius u_radius around the ship, turned with it.
uniform mat4 u_matrix;
uniform float u_radius;
in vec2 v_pos;
in vec2 i_pos;
in vec2 i_rotation;
in float i_fade;
in float i_gradient_pulse;
out vec2 f_local;
out float f_fade;
out float f_pulse;
void main() {
    vec2 turned = vec2(v_pos.x * i_rotation.x - v_pos.y * i_rotation.y, v_pos.x * i_rotation.y + v_pos.y * i_rotation.x);
    gl_Position = u_matrix * vec4(i_pos + turned * u_radius, 0.0, 1.0);
    f_local = v_pos;
    f_fade = i_fade;
    f_pulse = i_gradient_pulse;
}
