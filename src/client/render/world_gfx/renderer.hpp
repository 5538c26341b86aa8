#pragma once
// Draws a match's world: border, special areas, ammunition crates,
// power-ups, bullets, flags, ships, the block map and forcefields with their
// lightning. Built once with the match view and kept for every later match;
// the match start hands it the world's size, block grid and special areas.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "blocks/blocks.hpp"
#include "client/match/view/camera.hpp"
#include "client/platform/gl/gl.hpp"
#include "client/platform/window.hpp"
#include "client/render/blocks_gfx/renderer.hpp"
#include "client/render/forcefield/renderer.hpp"
#include "client/render/player_gfx/player_gfx.hpp"
#include "client/render/world_gfx/sprites.hpp"
#include "client/settings/config.hpp"
#include "client/shell/cell.hpp"
#include "world/colour.hpp"
#include "world/render_instances.hpp"
#include "world/smooth/smooth.hpp"
#include "world/world.hpp"

namespace skarvelons::client::render::world_gfx {

using SettingsCell = shell::Cell<settings::Config>;

// The camera as the block renderer reads it.
render::blocks_gfx::CameraView camera_view(const match::view::Camera& camera);
glm::mat4 camera_matrix(const match::view::Camera& camera);

class Renderer {
public:
    // Reads every shader and texture under `data_root`/data, in the order of
    // the fields below; the first file that cannot be read or does not build
    // is the error. The lightning figure draws its random numbers from
    // `lightning_seed` when given (tests), else from the system's entropy.
    static std::expected<Renderer, std::string> try_create(
        platform::GlDisplay& display, const std::filesystem::path& data_root, std::shared_ptr<SettingsCell> settings,
        std::shared_ptr<render::player_gfx::PlayerGfx> ship_graphics,
        std::optional<std::uint64_t> lightning_seed = std::nullopt);

    // ---- a match starts ----
    // world::World size, block grid and special areas, in that order.
    void start_match(const world::World& world, const blocks::Blocks& blocks);
    void set_world_size(world::Vec2 size) { border_.set_world_size(size); }
    void set_special_areas(std::span<const world::special_area::SpecialArea> areas) { special_areas_.upload(areas); }

    // ---- drawn by the match view around its block mask ----
    void draw_special_areas(const gl::Frame& frame, const gl::DrawParams& params,
                            const match::view::Camera& camera) const;
    void draw_border(const gl::Frame& frame, const gl::DrawParams& params, const match::view::Camera& camera) const;

    // One frame of the world's entities, `offset` (-A, in [-1/240, 0))
    // seconds from the smoothed world's latest step. Switches `params` to
    // additive blending for the power-ups and leaves it in alpha blending.
    // Advances the smoothed ships' shown health, hit and block-contact clocks
    // by dt and drives their looping sounds.
    void render(platform::GlDisplay& display, const gl::Frame& frame, gl::DrawParams& params, const world::World& world,
                world::smooth::SmoothWorld& smooth, const blocks::Blocks& blocks,
                std::span<const world::render_instances::VisibleForcefield> forcefields, const match::view::Camera& camera, float dt,
                float offset);

    // Name-label colour of each power-up kind, from the power-up picture.
    const world::render_instances::LabelColours& label_colours() const { return label_colours_; }
    render::blocks_gfx::Renderer& blocks() { return blocks_; }
    const BorderRenderer& border() const { return border_; }
    const SpecialAreaRenderer& special_areas() const { return special_areas_; }
    const render::player_gfx::ShipBatch& ships() const { return ships_; }
    const render::forcefield::Renderer& forcefields() const { return forcefields_; }
    // The instances of the last frame, in drawing order.
    const world::render_instances::FrameInstances& last_frame() const { return frame_; }

private:
    Renderer() = default;

    BorderRenderer border_;
    std::shared_ptr<render::player_gfx::PlayerGfx> ship_graphics_;
    render::player_gfx::ShipBatch ships_;
    Sprites<world::render_instances::BulletInstance> bullets_;
    Sprites<world::render_instances::AmmoCrateInstance> ammo_crates_;
    world::render_instances::LabelColours label_colours_{};  // filled while the power-ups are built
    Sprites<world::render_instances::PowerupInstance> powerups_;
    std::shared_ptr<SettingsCell> settings_;
    render::forcefield::lightning::Rng rng_;
    render::forcefield::Renderer forcefields_;
    render::blocks_gfx::Renderer blocks_;
    SpecialAreaRenderer special_areas_;
    Sprites<world::render_instances::FlagInstance> flags_;

    world::render_instances::FrameInstances frame_;
    std::vector<render::forcefield::Instance> forcefield_scratch_;
};

}  // namespace skarvelons::client::render::world_gfx
