/*
 * Builds the world renderer from shader and texture files and draws one frame of the world's
 * entities. try_create fills a default-built Renderer field by field and stops at the first error.
 * start_match hands a new match's size, block grid and special areas to the sub-renderers. render
 * first rebuilds frame_ from the world and the smoothed world. It then draws crates, power-ups,
 * bullets, flags, ships, blocks and forcefields in that order with one camera matrix. Ship and
 * forcefield instances are reinterpreted into their renderers' types by std::bit_cast, which needs
 * the sizes asserted here to match.
 */
#include "client/render/world_gfx/renderer.hpp"

#include <bit>
#include <random>

#include <fmt/format.h>
#include <glm/gtc/type_ptr.hpp>

#include "client/render/texture/texture.hpp"
#include "png/image.hpp"

namespace skarvelons::client::render::world_gfx {

namespace {

namespace ff = render::forcefield;
namespace texture = png;
using render::player_gfx::Instance;

// std::bit_cast in render needs source and target of equal size. Stating it here puts the rule
// beside the type aliases it concerns.
static_assert(sizeof(world::render_instances::ShipInstance) == sizeof(Instance));
static_assert(sizeof(world::render_instances::ForcefieldInstance) == sizeof(ff::Instance));

// Two 32-bit draws from std::random_device fill the 64-bit seed: one is shifted into the high half
// and the other fills the low half.
std::uint64_t entropy_seed() {
    std::random_device device;
    return (std::uint64_t{device()} << 32) | device();
}

std::expected<Sprites<world::render_instances::PowerupInstance>, std::string> make_powerups(const std::filesystem::path& data,
                                                                  world::render_instances::LabelColours& labels) {
    // The texture callback reads the picture once and uses its decoded pixels twice: for the label
    // colours and for the texture array. The array has one layer per power-up kind, so the
    // picture's height must be a whole multiple of POWERUP_KINDS. Both error paths carry the path,
    // matching what texture::load reports.
    return Sprites<world::render_instances::PowerupInstance>::try_create(
        data, "powerup", POWERUP_QUAD, powerup_attributes, [&]() -> std::expected<gl::Texture, std::string> {
            const auto path = data / "textures" / "powerups.png";
            auto image = texture::try_read(path, texture::ColourType::Rgb);
            if (!image) return std::unexpected(texture::load_error(path, image.error()));
            // Must come before the move on the next line, which hands the image's pixels to the
            // texture array.
            labels = world::render_instances::label_colours(image->data);
            auto array = texture::try_into_texture_array(std::move(*image),
                                                        static_cast<std::uint32_t>(world::powerup::POWERUP_KINDS));
            if (!array) return std::unexpected(texture::load_error(path, array.error()));
            return array;
        });
}

// The value of `result` moved into `to`; false (and the error kept in
// `error`) when there is none.
template <class T>
bool take(std::expected<T, std::string> result, T& to, std::string& error) {
    if (!result) {
        error = std::move(result.error());
        return false;
    }
    to = std::move(*result);
    return true;
}

}  // namespace

glm::mat4 camera_matrix(const match::view::Camera& camera) { return glm::make_mat4(camera.matrix.data()); }

render::blocks_gfx::CameraView camera_view(const match::view::Camera& camera) {
    return {camera_matrix(camera), camera.centre, camera.view_size, camera.window_size.x};
}

std::expected<Renderer, std::string> Renderer::try_create(platform::GlDisplay& /*display*/,
                                                          const std::filesystem::path& data_root,
                                                          std::shared_ptr<SettingsCell> settings,
                                                          std::shared_ptr<render::player_gfx::PlayerGfx> ship_graphics,
                                                          std::optional<std::uint64_t> lightning_seed) {
    // render dereferences ship_graphics_ without a check, so a null pointer is stopped here.
    if (!ship_graphics) gl::fatal("the world renderer needs the ship graphics");
    const auto data = data_root / "data";
    Renderer r;
    std::string error;
    // The inner lambda copies both the path and the type, so it needs nothing from this call's
    // frame when Sprites::try_create invokes it after building its buffers.
    auto texture_of = [&](const char* name, texture::ColourType type) {
        return [path = data / "textures" / name, type] { return texture::load(path, type); };
    };
    // In the order of the fields.
    if (!take(BorderRenderer::try_create(data), r.border_, error)) return std::unexpected(error);
    r.ship_graphics_ = std::move(ship_graphics);
    if (!take(Sprites<world::render_instances::BulletInstance>::try_create(data, "bullet", BULLET_QUAD, bullet_attributes,
                                                  texture_of("bullet.png", texture::ColourType::Rgba)),
              r.bullets_, error))
        return std::unexpected(error);
    if (!take(Sprites<world::render_instances::AmmoCrateInstance>::try_create(data, "ammo_crate", AMMO_CRATE_QUAD, ammo_crate_attributes,
                                                     texture_of("ammo_crate.png", texture::ColourType::Rgba)),
              r.ammo_crates_, error))
        return std::unexpected(error);
    // label_colours_ is written through make_powerups's reference during the power-up texture
    // callback. It stays zeroed if an earlier step of that build fails.
    if (!take(make_powerups(data, r.label_colours_), r.powerups_, error)) return std::unexpected(error);
    r.settings_ = std::move(settings);
    // rng_ must be seeded before the forcefield renderer is created from it. A given
    // lightning_seed makes the lightning figures repeatable.
    r.rng_ = ff::lightning::Rng::seed_from_u64(lightning_seed ? *lightning_seed : entropy_seed());
    if (!take(ff::Renderer::try_create(data, r.rng_), r.forcefields_, error)) return std::unexpected(error);
    if (!take(render::blocks_gfx::Renderer::try_create(data), r.blocks_, error)) return std::unexpected(error);
    if (!take(SpecialAreaRenderer::try_create(data), r.special_areas_, error)) return std::unexpected(error);
    if (!take(Sprites<world::render_instances::FlagInstance>::try_create(data, "flag", FLAG_QUAD, flag_attributes,
                                                texture_of("flag.png", texture::ColourType::Rgb)),
              r.flags_, error))
        return std::unexpected(error);
    return r;
}

// The border's world size, the block grid and the special areas are set anew for each match;
// nothing here clears the previous match's frame_ lists.
void Renderer::start_match(const world::World& world, const blocks::Blocks& blocks) {
    set_world_size(world.config.size);
    blocks_.reset(blocks.grid_size);
    set_special_areas(world.special_areas);
}

void Renderer::draw_special_areas(const gl::Frame& frame, const gl::DrawParams& params,
                                  const match::view::Camera& camera) const {
    special_areas_.draw(frame, params, camera_matrix(camera));
}

void Renderer::draw_border(const gl::Frame& frame, const gl::DrawParams& params,
                           const match::view::Camera& camera) const {
    border_.draw(frame, params, camera_matrix(camera));
}

void Renderer::render(platform::GlDisplay& /*display*/, const gl::Frame& frame, gl::DrawParams& params,
                      const world::World& world, world::smooth::SmoothWorld& smooth, const blocks::Blocks& blocks,
                      std::span<const world::render_instances::VisibleForcefield> forcefields, const match::view::Camera& camera, float dt,
                      float offset) {
    // frame_ is rebuilt in place on every call, and every draw below reads its lists, so this must
    // come first.
    world::render_instances::build_frame(world, smooth, forcefields, dt, offset, frame_);
    const auto matrix = camera_matrix(camera);

    // Only the colour function changes: power-ups add light, the rest blends.
    auto blending = params.blending.value_or(gl::alpha_blending);
    ammo_crates_.draw(frame, params, frame_.ammo_crates, matrix);
    blending.colour = gl::additive_blending.colour;
    params.blending = blending;
    powerups_.draw(frame, params, frame_.powerups, matrix);
    blending.colour = gl::alpha_blending.colour;
    params.blending = blending;
    bullets_.draw(frame, params, frame_.bullets, matrix);
    flags_.draw(frame, params, frame_.flags, matrix);

    // ships_ collects this frame's ship instances through add and draws them in one call with the
    // shared ship graphics.
    for (const auto& ship : frame_.ships) ships_.add(std::bit_cast<Instance>(ship));
    ships_.draw(*ship_graphics_, frame, params, matrix);

    blocks_.render(frame, params, blocks, camera_view(camera), true);

    // With no visible forcefields, neither the scratch list is refilled nor the forcefield
    // renderer called.
    if (forcefields.empty()) return;
    // Lightning is off when no settings cell was given.
    const bool lightning = settings_ && settings_->borrow()->graphics.forcefield_lightning;
    // The scratch vector is cleared rather than rebuilt, so its storage is reused from frame to
    // frame.
    forcefield_scratch_.clear();
    for (const auto& f : frame_.forcefields) forcefield_scratch_.push_back(std::bit_cast<ff::Instance>(f));
    forcefields_.render(frame, params, forcefield_scratch_, dt, matrix, lightning, rng_);
}

}  // namespace skarvelons::client::render::world_gfx
