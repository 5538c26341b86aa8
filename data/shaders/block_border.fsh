#version 330 core
// A light rim, strongest on the open face and gone at the inner edge. Outer
// corners round off around the inner corner point; inner corners fade out
// from the open diagonal's corner.
uniform float u_alpha;
in vec2 f_grad_pos;
in float f_grad_type;
out vec4 colour;
void main() {
    float g = f_grad_type > 0.5 ? 1.0 - length(vec2(1.0) - f_grad_pos) : length(f_grad_pos);
    float strength = 1.0 - clamp(g, 0.0, 1.0);
    colour = vec4(1.0, 1.0, 1.0, u_alpha * strength * strength * 2.0);
}
