#version 330 core
// The ship texture on the piece with its glow added. The second coordinate
// runs 0..2 across the ship and is mirrored back from 1, as the ship mesh
// maps its lower half.
uniform sampler2D u_texture;
in vec2 f_tex_coords;
in vec3 f_colour;
in float f_alpha;
in vec3 f_temp;
out vec4 colour;
void main() {
    vec2 tc = vec2(f_tex_coords.x, 1.0 - abs(1.0 - f_tex_coords.y));
    vec2 grey_alpha = texture(u_texture, tc).rg;
    colour = vec4(min(f_colour * grey_alpha.r + f_temp, vec3(1.0)), grey_alpha.g * f_alpha);
}
