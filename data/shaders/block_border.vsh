#version 330 core
uniform mat4 u_matrix;
in vec2 pos;
in vec2 grad_pos;
in float grad_type;
out vec2 f_grad_pos;
out float f_grad_type;
void main() {
    gl_Position = u_matrix * vec4(pos, 0.0, 1.0);
    f_grad_pos = grad_pos;
    f_grad_type = grad_type;
}
