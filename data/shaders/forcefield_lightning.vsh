#version 330 core
// The shared lightning ribbon, placed, turned and scaled per forcefield. Two
// vertices per polyline point: the pulse runs along the chain.
uniform mat4 u_matrix;
uniform float u_radius;
uniform float u_pulse_per_vertex;
in vec2 v_pos;
in vec2 i_pos;
in vec2 i_rotation;
in float i_fade;
in float i_lightning_pulse;
out float f_brightness;
void main() {
    vec2 turned = vec2(v_pos.x * i_rotation.x - v_pos.y * i_rotation.y, v_pos.x * i_rotation.y + v_pos.y * i_rotation.x);
    gl_Position = u_matrix * vec4(i_pos + turned * u_radius, 0.0, 1.0);
    float pulse = sin(float(gl_VertexID / 2) * u_pulse_per_vertex + i_lightning_pulse);
    f_brightness = i_fade * (0.75 + 0.25 * pulse);
}
