/*
 * Implements the listed-server helpers. incompatibility compares a server's protocol type and
 * version with this client's, and the text helpers build an entry's host and info lines. flatten
 * turns a Discover answer into source-and-server pairs sorted by player count; callers pass them
 * one by one to add_entry each frame. add_entry draws the entry as an indented group, then paints
 * its frame behind it once the group's height is known. It fades the entry in, shows any
 * incompatibility as a tooltip, and starts the connection only after its ID and style have been
 * popped.
 */
#include "client/menus/play_selection/discovery.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "client/gui/style.hpp"

namespace skarvelons::client::menus::play_selection::discovery {

namespace {

// The client's own protocol, against which incompatibility measures each server's type and
// version.
constexpr std::uint32_t CLIENT_TYPE = net::discovery::PROTOCOL_TYPE;
constexpr std::uint32_t CLIENT_VERSION = net::discovery::PROTOCOL_VERSION;

// Packs the four channels into the single 32-bit colour that ImGui's draw list takes.
ImU32 packed(gui::style::Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

// True for an empty string as well, since all_of over no characters holds, so an empty name counts
// as blank; the cast to unsigned char keeps isspace defined for bytes above 127.
bool blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// A selectable header that never adds space after itself; name_and_desc places its own gaps.
void heading(std::string text, float size, gui::style::Rgba colour, bool before) {
    gui::style::HeaderBuilder h{.text = std::move(text), .size = size, .colour = colour, .space_before = before,
                           .space_after = false, .selectable = true};
    std::move(h).add();
}

}  // namespace

// The type is checked first, so a different type is reported whatever the version. Then equal
// versions pass, and versions from DEVELOPMENT_VERSIONS up are refused as development builds. The
// rest get the newer/older sentence. Example: client version 5 and server version 7 give "a newer
// version", telling the reader to update the client to match the server's version or revert the
// server to the client's.
std::optional<std::string> incompatibility(std::uint32_t type, std::uint32_t version) {
    if (type != CLIENT_TYPE) {
        return fmt::format(
            "Game server is unsupported. Check that this game is running the same version as the server. It is "
            "possible that the server is running a different fork. Technical details: client protocol type = {}, "
            "server protocol type = {}.",
            CLIENT_TYPE, type);
    }
    if (version == CLIENT_VERSION) return std::nullopt;
    const std::string details =
        fmt::format(" Technical details: server version = {}, client version = {}.", version, CLIENT_VERSION);
    // Tested before the newer/older comparison, so a development build is never reported as merely
    // newer.
    if (version >= DEVELOPMENT_VERSIONS)
        return "Game server is running a development version of the game which isn't supported." + details;
    // The same sentence either way, with the roles of the two sides swapped.
    const bool newer = version > CLIENT_VERSION;
    const std::string_view behind = newer ? "client" : "server";
    const std::string_view ahead = newer ? "server" : "client";
    return fmt::format("Game server is running {}er version of the game which isn't supported. To play the game, "
                       "update the {} to match the {}'s version or revert the {} to the {}'s version.",
                       newer ? "a new" : "an old", behind, ahead, ahead, behind) +
           details;
}

std::string ip_text(const asio::ip::address& address) {
    // An IPv4-mapped IPv6 address shows as the dotted IPv4 address it carries rather than in its
    // IPv6 form.
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
    return address.to_string();
}

std::string host_text(const net::discovery::Source& source, std::string_view asked_host) {
    // Servers from the official source are reached at the host the search asked.
    if (source.is_official()) return std::string(asked_host);
    const auto& value = source.unofficial()->value();
    // An unofficial source's value holds either an address or a hostname; the hostname branch
    // below runs only when this one does not.
    if (const auto* address = std::get_if<asio::ip::address>(&value)) return ip_text(*address);
    return std::string(std::get<wire::hostname::Hostname>(value).view());
}

std::string info_text(const net::discovery::DiscoveryServer& server, std::string_view host) {
    // Example: game id "default" and port 4080 add nothing, so only the players and the host
    // precede the full stop; port 5000 would add " on port 5000".
    std::string out = server.format_players() + ", at " + std::string(host);
    if (server.game_id.view() != "default") out += fmt::format(" with game id \"{}\"", server.game_id.view());
    if (server.port != 4080) out += fmt::format(" on port {}", server.port);
    out += '.';
    return out;
}

float entry_opacity(Clock::time_point arrival, Clock::time_point now, bool compatible) {
    // A clock reading at or before the arrival gives age 0 rather than a negative value. Example:
    // 62.5 ms after arrival gives 0.5, and 125 ms or later gives 1, halved to 0.5 for an
    // incompatible server.
    const float age = now > arrival ? std::chrono::duration<float>(now - arrival).count() : 0.0f;
    const float opacity = std::min(age * 8.0f, 1.0f);
    return compatible ? opacity : opacity * 0.5f;
}

std::vector<std::pair<net::discovery::Source, net::discovery::DiscoveryServer>> flatten(
    const net::discovery::DiscoveryMessage& message) {
    std::vector<std::pair<net::discovery::Source, net::discovery::DiscoveryServer>> list;
    // All pairs are collected before the stable sort, so among equal player counts the source
    // order and each source's server order survive.
    for (const auto& [source, servers] : message.servers)
        for (const auto& server : servers) list.emplace_back(source, server);
    sort_by_players(list, [](const auto& entry) { return entry.second.player_count; });
    return list;
}

void name_and_desc(std::string_view name, std::string_view desc, bool space_before) {
    // A name of only whitespace shows as "Unnamed Server"; a blank description is left out
    // together with its 2-point gap.
    heading(blank(name) ? std::string("Unnamed Server") : std::string(name), 30.0f, gui::style::section.colour,
            space_before);
    if (!blank(desc)) {
        ImGui::Dummy(ImVec2(0.0f, 2.0f));
        heading(std::string(desc), 20.0f, gui::style::subsection.colour, false);
    }
    ImGui::Dummy(ImVec2(0.0f, 12.0f));
}

void add_entry(const asio::any_io_executor& executor, const std::expected<net::quic::Endpoint, std::string>& endpoint,
               const settings::Config& settings, const std::optional<common::ConnectionStarter>& starter,
               const net::discovery::DiscoveryServer& server, const std::string& host, Clock::time_point found_at) {
    // Computed once and used for the opacity, the fill colour, the button's enabled state and the
    // tooltip.
    const auto problem = incompatibility(server.protocol_type.get(), server.protocol_version.get());
    const bool compatible = !problem;
    const float opacity = entry_opacity(found_at, Clock::now(), compatible);

    // Keyed on the server object's address, so two entries with the same button label still get
    // distinct widget IDs.
    ImGui::PushID(&server);
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, opacity);

    // The frame: a filled rectangle behind the body, with 8 points of margin
    // on every side, drawn once the body's height is known.
    constexpr float margin = 8.0f;
    ImDrawList* list = ImGui::GetWindowDrawList();
    // The body is drawn into channel 1 and the frame afterwards into channel 0, so after the merge
    // the rectangle sits behind the text although it is drawn last.
    list->ChannelsSplit(2);
    list->ChannelsSetCurrent(1);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 top_left = ImGui::GetCursorScreenPos();
    // Read before the work rect is narrowed, so the frame spans the full work width.
    const float right = window->WorkRect.Max.x;
    const float saved_content = window->ContentRegionRect.Max.x, saved_work = window->WorkRect.Max.x;
    // Narrowing both rects by the margin keeps wrapped text and the button 8 points inside the
    // frame's right edge; both are restored right after the group ends.
    window->ContentRegionRect.Max.x -= margin;
    window->WorkRect.Max.x -= margin;
    // Subtracting the item spacing that follows the dummy makes the gap above the body total
    // exactly the margin.
    ImGui::Dummy(ImVec2(0.0f, margin - ImGui::GetStyle().ItemSpacing.y));
    ImGui::Indent(margin);
    ImGui::BeginGroup();

    name_and_desc(server.name.view(), server.desc.view(), false);
    {
        // Body text and a point of room above and below it, as a small
        // button's label has; ImGui's own frame padding is three points.
        constexpr gui::style::Rgba info_grey{0xaf, 0xaf, 0xaf};
        // Twelve-point text plus one point above and below gives 14.
        constexpr float info_size = 12.0f + 2.0f * 1.0f;
        gui::style::label(info_text(server, host), info_size, &info_grey);
    }
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    const bool clicked =
        gui::style::button(settings.gui.spectate ? "Spectate" : "Play", compatible && starter.has_value(), 24.0f);

    ImGui::EndGroup();
    ImGui::Unindent(margin);
    window->ContentRegionRect.Max.x = saved_content;
    window->WorkRect.Max.x = saved_work;
    // The group just ended is the last item, so its bottom plus the margin gives the frame's lower
    // edge.
    const float bottom = ImGui::GetItemRectMax().y + margin;
    ImGui::Dummy(ImVec2(0.0f, margin - ImGui::GetStyle().ItemSpacing.y));

    list->ChannelsSetCurrent(0);
    // A grey fill for compatible entries and a redder one for incompatible entries, both faded
    // through the alpha channel by the same opacity.
    const gui::style::Rgba fill = compatible ? gui::style::Rgba{0x27, 0x27, 0x27} : gui::style::Rgba{0x3f, 0x27, 0x27};
    list->AddRectFilled(top_left, ImVec2(right, bottom),
                        packed(gui::style::Rgba{fill.r, fill.g, fill.b,
                                           static_cast<std::uint8_t>(std::clamp(opacity, 0.0f, 1.0f) * 255.0f)}));
    list->ChannelsMerge();

    // Popped before the tooltip, so the tooltip is drawn at full opacity.
    ImGui::PopStyleVar();
    // Only an incompatible server gets a tooltip, placed 12 points right of and above the pointer
    // and wrapped at 35 font sizes.
    if (problem && ImGui::IsMouseHoveringRect(top_left, ImVec2(right, bottom))) {
        const ImVec2 pointer = ImGui::GetMousePos();
        ImGui::SetNextWindowPos(ImVec2(pointer.x + 12.0f, pointer.y - 12.0f));
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 35.0f);
        ImGui::TextUnformatted(problem->c_str());
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    ImGui::PopID();

    // The join runs after the ID is popped. The request carries the server's game id and the
    // spectate setting, and it goes to the entry's host at the server's port.
    if (clicked && starter) {
        auto request = common::play_request(settings, std::string(server.game_id.view()), settings.gui.spectate);
        starter->connect(executor, endpoint, host, server.port, std::move(request));
    }
}

}  // namespace skarvelons::client::menus::play_selection::discovery
