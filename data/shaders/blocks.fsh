#version 330 core
// The block texture repeats every 4 world units.
uniform sampler2D u_texture;
in vec2 f_tex_coords;
out vec4 colour;
void main() {
    colour = texture(u_texture, f_tex_coords * 0.25);
}
