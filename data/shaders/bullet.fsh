#version 330 core
uniform sampler2D u_texture;
in vec2 f_tex_coords;
in vec3 f_tint;
out vec4 colour;
void main() {
    vec4 t = texture(u_texture, f_tex_coords);
    colour = vec4(min(t.rgb * f_tint, vec3(1.0)), t.a);
}
