#version 330 core
uniform sampler2DArray u_texture;
in vec2 f_tex_coords;
flat in uint f_layer;
out vec4 colour;
void main() {
    colour = vec4(texture(u_texture, vec3(f_tex_coords, float(f_layer))).rgb, 1.0);
}
