#version 330 core
uniform sampler2D u_texture;
in vec2 f_tex_coords;
in float f_alpha;
out vec4 colour;
void main() {
    vec4 t = texture(u_texture, f_tex_coords);
    colour = vec4(t.rgb, t.a * f_alpha);
}
