#version 330 core
// Grey in the red channel shades the ship's colour; alpha is in green.
uniform sampler2D u_texture;
in vec2 f_tex_coords;
in vec3 f_colour;
in float f_alpha;
out vec4 colour;
void main() {
    vec2 grey_alpha = texture(u_texture, f_tex_coords).rg;
    colour = vec4(f_colour * grey_alpha.r, grey_alpha.g * f_alpha);
}
