#include "client/menus/about.hpp"

#include <imgui.h>

#include "client/gui/fonts.hpp"
#include "client/gui/style.hpp"

namespace skarvelons::client::menus::about {

namespace {

constexpr float intro_size = 16.0f;
constexpr float row_size = 20.0f;
// Strong text: the emphasised text colour of the style.
constexpr gui::style::Rgba strong{223, 223, 223};
constexpr gui::style::Rgba label_colour{0xff, 0x9f, 0x8f};

// IM_COL32 packs the four channels into ImGui's 32-bit colour; alpha is taken from the Rgba value
// as it stands.
ImU32 packed(gui::style::Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

constexpr std::string_view intro =
    "Skarvelons is a free, multiplayer game by The Skarvelons developers. You are a ship that shoots other ships to "
    "destroy them and raise your score. Move with W, A, S and D or the arrow keys, and shoot with the left "
    "mouse button or the space bar. The server periodically spawns ammunition crates that supply ammunition, "
    "and power-ups that give you a temporary effect.";

// The font is pushed only when `gui::font` finds one for the size, and popped only in that case,
// so the font stack stays balanced. The colour is always pushed and popped.
void text(std::string_view s, gui::style::Rgba colour, float size) {
    ImFont* f = gui::font(gui::Family::Proportional, size);
    if (f) ImGui::PushFont(f);
    ImGui::PushStyleColor(ImGuiCol_Text, packed(colour));
    // The begin/end form draws exactly the view's bytes, since a string_view need not be
    // null-terminated.
    ImGui::TextUnformatted(s.data(), s.data() + s.size());
    ImGui::PopStyleColor();
    if (f) ImGui::PopFont();
}

bool web_address(std::string_view value) { return value.starts_with("https://") || value.starts_with("http://"); }

}  // namespace

std::string documentation_url(const std::filesystem::path& data_root) {
    return "file://" + (data_root / "README.md").string();
}

std::vector<InfoRow> info_rows(const wire::info::Info& info) {
    std::vector<InfoRow> rows{
        {"Name:", info.name, false},
        {"Description:", info.description, false},
        {"Version:", info.version, false},
        {"Authors:", info.authors, false},
    };
    // Only Main URL and Source URL are tested for being an address. Source URL always gets a row;
    // each of the other four trailing fields appears only when present.
    if (info.main_url) rows.push_back({"Main URL:", *info.main_url, web_address(*info.main_url)});
    rows.push_back({"Source URL:", info.source_url, web_address(info.source_url)});
    if (info.commit_hash) rows.push_back({"Commit Hash:", *info.commit_hash, false});
    if (info.commit_tag) rows.push_back({"Commit Tag:", *info.commit_tag, false});
    if (info.build_notes) rows.push_back({"Build Notes:", *info.build_notes, false});
    return rows;
}

shell::StateChange About::loop_iter(shell::GameContext& ctx, const platform::Frame& frame) {
    return menu(ctx, frame, "about", [&](shell::StateChange&) {
        gui::style::HeaderBuilder{.text = "About",
                             .size = 60.0f,
                             .colour = gui::style::screen_title.colour,
                             .space_before = true,
                             .space_after = true}
            .add();
        // This colour covers both running-text rows below, and it is popped once after the second
        // row.
        ImGui::PushStyleColor(ImGuiCol_Text, packed(strong));
        gui::style::running_text_row({{std::string(intro), ""}}, intro_size);
        // Half the intro font size of blank space separates the two paragraphs.
        ImGui::Dummy(ImVec2(0.0f, intro_size * 0.5f));
        gui::style::running_text_row({{"For more information, see the documentation at ", ""},
                                 {documentation_url_, documentation_url_},
                                 {" as well as the attached `README.md`.", ""}},
                                intro_size);
        ImGui::PopStyleColor();

        gui::style::heading("Build Information", gui::style::section, true, true);
        // The rows are rebuilt from info_ on every pass, not cached.
        for (const InfoRow& row : info_rows(info_)) {
            text(row.label, label_colour, row_size);
            ImGui::SameLine();
            if (row.address) gui::style::hyperlink(row.value, row.value, row_size);
            else text(row.value, strong, row_size);
        }

        ImGui::Dummy(ImVec2(0.0f, 45.0f));
        // Back sets the same flag that a GuiLeave press sets, so `menu` returns a pop after this
        // pass.
        if (gui::style::button("Back", true, 24.0f)) common_.leave = true;
        ImGui::Dummy(ImVec2(0.0f, 60.0f));
    });
}

}  // namespace skarvelons::client::menus::about
