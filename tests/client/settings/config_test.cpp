/*
 * Tests the settings record's text form: the default record must write exactly the golden file,
 * unusual values must survive a write-read-write cycle, the reader's acceptance and exact
 * "line:col: message" errors are pinned case by case, and keys missing from the text take
 * defaults. The text-building helpers wrap one changed key in a fixed record around the
 * `particles` line, so every expected column number depends on those exact prefixes. The tests
 * also cover how serialise_if_changed consumes the changed and backup flags, and how gui_scale
 * clamps a value that was read unchecked.
 */
#include "client/settings/config.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/paths.hpp"

namespace {
using namespace skarvelons::client::settings;
namespace notation = skarvelons::utils::notation;

// Binary mode keeps line endings as they are, so the comparison is byte for byte. A missing file
// reads as an empty string, which DefaultFileByteForByte refuses before comparing.
std::string golden_default_file() {
    std::ifstream in(skarvelons::test::source_dir() + "/tests/client/settings/default_config.ron", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// When serialise fails, the failure is recorded and an empty string is returned, so the caller's
// comparison fails instead of dereferencing an empty result.
std::string text_of(const Config& c) {
    auto s = c.serialise();
    EXPECT_TRUE(s.has_value()) << s.error();
    return s ? s->text : "";
}

// "ok" or the reader's "line:col: message".
std::string read_error(std::string_view text) {
    auto c = Config::from_text(text);
    return c ? "ok" : c.error().display();
}

// On failure this prints the reader's error and the text, then returns a default-constructed
// Config so the test can go on and report more mismatches.
Config read_ok(std::string_view text) {
    auto c = Config::from_text(text);
    EXPECT_TRUE(c.has_value()) << (c ? "" : c.error().display()) << "\n" << text;
    return c ? std::move(*c) : Config{};
}

// The graphics record requires `particles`, as GraphicsRules shows, so every helper embeds this
// whole line. Changing its length shifts the column of every error that lies after it.
const std::string particles = "particles: (thrust: true, powerup: true, death: true, hit: true, forcefield_deflection: true)";
// The smallest record that reads: the two required keys.
const std::string minimal = "(input_bindings: {}, graphics: (" + particles + "))";

// The record with the graphics branch replaced.
std::string with_graphics(std::string_view graphics) {
    // This replaces the whole graphics content, so the caller must include `particles` itself;
    // with_graphics("sky: Custom") leaves it out and is refused at 1:44.
    return "(input_bindings: {}, graphics: (" + std::string(graphics) + "))";
}

// The record with one more top-level key in front.
std::string with_key(std::string_view key_and_value) {
    // The extra key starts at column 2. For example, with "name: 5" the "(" is column 1, "name: "
    // fills columns 2 to 7, and the 5 sits at column 8, which matches "1:8: Expected string".
    return "(" + std::string(key_and_value) + ", input_bindings: {}, graphics: (" + particles + "))";
}

TEST(ConfigFile, DefaultFileByteForByte) {
    const std::string golden = golden_default_file();
    ASSERT_FALSE(golden.empty());
    // The writer must reproduce the golden file exactly, including its warning line and tab
    // indentation.
    EXPECT_EQ(text_of(Config::defaults()), golden);

    // The golden file reads back to the default record.
    auto back = Config::from_text(golden);
    ASSERT_TRUE(back) << back.error().display();
    EXPECT_EQ(back->input_bindings.bindings(), default_bindings());
    EXPECT_EQ(back->graphics, default_graphics());
    EXPECT_EQ(back->online_discovery.host, "127.0.0.1");
    // Reading clears `changed`, so a record that was just loaded is not saved again.
    EXPECT_FALSE(back->changed);
    // A record read from the golden file writes the golden file again, so reading and writing are
    // stable together.
    EXPECT_EQ(text_of(*back), golden);
}

// Moves every field away from its default and uses edge values: a name that needs escaping, mouse
// Other buttons at 8 and 65535, an action left with an empty list, floats that are tiny, huge or
// repeating, and the largest 64-bit unsigned cloud count.
Config unusual_config() {
    Config c = Config::defaults();
    // try_new is checked with value(), which relies on the name fitting within the 100-byte cap.
    c.name = skarvelons::utils::max_len::MaxLenString<100>::try_new("Dr. \"Q\" \\ \xC3\xA9\t\xE2\x80\xA6").value();
    c.colour = skarvelons::world::Colour(0, 128, 255);
    auto& m = c.input_bindings;
    m.bind(Input::mouse(mouse_button::Other{8}), Action::Shoot);
    m.bind(Input::mouse(mouse_button::Other{65535}), Action::Shoot);
    m.bind(Input::key(KeyCode::F35), Action::Shoot);
    m.bind(Input::mouse(mouse_button::Forward{}), Action::PrintPos);
    m.unbind(Input::key(KeyCode::KeyK), Action::ZoomIn);  // leaves an empty list
    c.gui = Gui{true, "example.org", 65535, "game \u00e9"};
    c.graphics.sky = sky_choice::Custom{};
    auto curve = sky::Bezier{0.1f, skarvelons::utils::NonEmpty<sky::Vec3>({1e-7f, 2.0f, -3.5f}), 1e20f};
    // The curve starts with one point, and four are pushed after it. The y value 1/3 checks that a
    // repeating fraction still reads back to the same float.
    for (int i = 0; i < 4; ++i) curve.points.push(sky::Vec3{0.2f * static_cast<float>(i), 1.0f / 3.0f, 0.0f});
    // Only the second gradient is replaced; the first keeps its default.
    c.graphics.custom_sky.gradients[1] = sky::gradient::Bezier{curve};
    c.graphics.custom_sky.star_density = 0.0f;
    c.graphics.sky_perf = SkyPerformance{18446744073709551615ull, false, false};
    c.graphics.particles = Particles{true, false, true, false, true};
    c.graphics.forcefield_lightning = false;
    c.sound = Sound{0.25f, true};
    c.online_discovery = OnlineDiscovery{"discovery.example", 1};
    c.accessibility = Accessibility{1.75f, true, true};
    return c;
}

void expect_same_settings(const Config& a, const Config& b) {
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.colour, b.colour);
    EXPECT_EQ(a.input_bindings.bindings(), b.input_bindings.bindings());
    EXPECT_EQ(a.gui, b.gui);
    EXPECT_EQ(a.graphics, b.graphics);
    EXPECT_EQ(a.sound, b.sound);
    EXPECT_EQ(a.online_discovery, b.online_discovery);
    EXPECT_EQ(a.accessibility, b.accessibility);
}

TEST(ConfigFile, NonDefaultSettingsRoundTrip) {
    Config c = unusual_config();
    c.changed = true;
    const std::string text = text_of(c);
    // The quote, backslash and tab are written as backslash escapes, while the non-ASCII bytes are
    // copied as they are.
    EXPECT_NE(text.find("\tname: \"Dr. \\\"Q\\\" \\\\ \xC3\xA9\\t\xE2\x80\xA6\",\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\t\tsky: Custom,\n"), std::string::npos);
    EXPECT_NE(text.find("\t\tZoomIn: [],\n"), std::string::npos);
    // The inputs were bound in the order Other(8), Other(65535), F35, yet they are written in a
    // fixed order: keys before mouse buttons, and Other numbers in ascending order.
    // MouseButton(Left) comes from the default Shoot binding.
    EXPECT_NE(text.find("\t\t\tKey(F35),\n\t\t\tMouseButton(Left),\n\t\t\tMouseButton(Other(8)),\n"
                        "\t\t\tMouseButton(Other(65535)),\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("(0.0000001, 2.0, -3.5)"), std::string::npos);
    EXPECT_NE(text.find("post_power: 100000000000000000000.0,"), std::string::npos);
    EXPECT_NE(text.find("clouds: 18446744073709551615,"), std::string::npos);
    EXPECT_NE(text.find("amplitude: 0.25,"), std::string::npos);

    auto back = Config::from_text(text);
    ASSERT_TRUE(back) << back.error().display();
    // The flags are left out of this comparison and checked on their own on the next line.
    expect_same_settings(*back, c);
    EXPECT_FALSE(back->changed);
    EXPECT_EQ(text_of(*back), text);
}

// The golden file's entries are fed to the reader in reverse order, yet writing must give the
// golden file back, so the writer follows field order, not the order the keys were read in.
TEST(ConfigFile, KeysInAnyOrderWriteBackInFieldOrder) {
    const std::string golden = golden_default_file();
    // The top-level entries of the golden file, each from its key line to
    // its closing line, put in reverse order.
    std::vector<std::string> entries;
    std::istringstream in(golden);
    std::string line, current;
    // The golden file opens with a warning comment line and a "(" line. Both are skipped, and
    // `reversed` leaves out the comment, so the reader does not need it.
    std::getline(in, line);  // warning line
    std::getline(in, line);  // "("
    while (std::getline(in, line) && line != ")") {
        current += line + "\n";
        // An entry ends at a line indented by exactly one tab that ends in a comma. A one-line key
        // such as "\tname: ..." ends at once, while "\tinput_bindings: {" runs on until its "\t},"
        // line, because inner lines carry two or more tabs.
        if (line.size() > 1 && line[0] == '\t' && line[1] != '\t' && line.back() == ',') {
            entries.push_back(current);
            current.clear();
        }
    }
    // The count is asserted so that a change to the golden file's layout fails here instead of
    // producing a garbled reversal.
    ASSERT_EQ(entries.size(), 8u);
    std::string reversed = "(\n";
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) reversed += *it;
    reversed += ")\n";
    Config c = read_ok(reversed);
    EXPECT_EQ(text_of(c), golden);
}

struct ReadCase {
    std::string text;
    std::string expected;  // "ok" or "line:col: message"
};

void expect_cases(const std::vector<ReadCase>& cases) {
    // The case text is streamed on failure, since one test runs many cases.
    for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.expected) << c.text;
}

std::string action_list() {
    std::string out;
    // Builds the variant list in the reader's message format, "`A`, `B`, ...", in the order of
    // ALL_ACTIONS.
    for (auto a : ALL_ACTIONS) out += (out.empty() ? "`" : ", `") + std::string(action_name(a)) + "`";
    return out;
}

// What the reader accepts and refuses in the record and its sub-records.
TEST(ConfigReader, Rules) {
    // name100 is exactly the 100-byte cap. two_byte_50 is 50 two-byte characters, which is also
    // 100 bytes, and one more character makes 102 bytes. Both longer forms are refused, so the cap
    // counts bytes, not characters.
    const std::string name100(100, 'n');
    std::string two_byte_50, two_byte_51;
    for (int i = 0; i < 50; ++i) two_byte_50 += "\xC3\xA9";
    two_byte_51 = two_byte_50 + "\xC3\xA9";
    expect_cases({
        // Blanks, comments and extension lines between tokens.
        {"// warning\n/* block /* nested */ */ Config /**/ (input_bindings // x\n : {}, graphics: (" + particles +
             "),) // end\n",
         "ok"},
        {"#![enable(unwrap_newtypes)]\n" + with_key("colour: (1, 2, 3)"), "ok"},
        {"#![enable(unwrap_newtypes)]\n" + with_key("colour: ((1, 2, 3))"), "2:11: Expected integer"},
        // Record names: optional, but exact.
        {with_key("gui: Gui(spectate: true, host: \"h\", port: 1, game_id: \"g\")"), "ok"},
        {with_key("gui: Sound(spectate: true, host: \"h\", port: 1, game_id: \"g\")"),
         "1:12: Expected struct `Gui` but found `Sound`"},
        {"Cfg" + minimal, "1:4: Expected struct `Config` but found `Cfg`"},
        {with_key("colour: Colour((1, 2, 3))"), "ok"},
        {with_key("colour: ((1, 2, 3,))"), "ok"},
        {with_key("sound: Sound(amplitude: 2, mute: true,)"), "ok"},
        {with_key("online_discovery: OnlineDiscovery(host: \"h\", port: 0)"), "ok"},
        {with_key("accessibility: Accessibility(scale_factor: 1, powerup_labels: true)"), "ok"},
        // Commas.
        {with_key("name: \"a\" colour: ((1, 2, 3))"), "1:12: Expected comma"},
        {with_key("colour: ((1 2, 3))"), "1:14: Expected comma"},
        // Unknown keys are skipped with well-formed values, in every record.
        {with_key("volume: 11"), "ok"},
        {with_key("extra: [1, (a: [2]), Foo(x: \"y\")]"), "ok"},
        {with_key("gui: (spectate: true, host: \"h\", port: 1, game_id: \"g\", extra: (a: 1))"), "ok"},
        {with_graphics(particles + ", shader: Some(\"x\")"), "ok"},
        {with_key("extra: [1, 2"), "1:30: Expected comma"},
        // Keys given twice.
        {with_key("name: \"a\", name: \"a\""), "1:17: Unexpected duplicate field `name` in `Config`"},
        {with_key("gui: (spectate: true, port: 1, host: \"h\", port: 1, game_id: \"g\")"),
         "1:48: Unexpected duplicate field `port` in `Gui`"},
        // A key the record does not know counts too, however it is spelt.
        {with_key("extra: 1, extra: 1"), "1:17: Unexpected duplicate field `extra` in `Config`"},
        {with_key("extra: 1, r#extra: (a: 2)"), "1:19: Unexpected duplicate field `extra` in `Config`"},
        {with_key("extra: 1, extra_2: 1, volume: 11"), "ok"},
        // Required keys.
        {"(graphics: (" + particles + "))", "1:107: Unexpected missing field `input_bindings` in `Config`"},
        {"(input_bindings: {})", "1:20: Unexpected missing field `graphics` in `Config`"},
        {with_key("gui: (host: \"h\")"), "1:17: Unexpected missing field `spectate` in `Gui`"},
        {with_key("sound: (mute: true)"), "1:20: Unexpected missing field `amplitude` in `Sound`"},
        {with_key("online_discovery: (host: \"h\")"), "1:30: Unexpected missing field `port` in `OnlineDiscovery`"},
        {with_key("accessibility: (scale_factor: 2)"),
         "1:33: Unexpected missing field `powerup_labels` in `Accessibility`"},
        // Values of the field's type and range.
        {with_key("name: 5"), "1:8: Expected string"},
        {with_key("gui: (spectate: 1, host: \"h\", port: 1, game_id: \"g\")"), "1:18: Expected boolean"},
        {with_key("gui: (spectate: true, host: \"h\", port: 65536, game_id: \"g\")"),
         "1:46: Integer is out of bounds"},
        {with_key("gui: (spectate: true, host: \"h\", port: -1, game_id: \"g\")"), "1:41: Expected integer"},
        {with_key("gui: (spectate: true, host: \"h\", port: 0x1F90, game_id: \"g\")"), "ok"},
        {with_key("sound: (amplitude: loud, mute: true)"), "1:21: Expected float"},
        {with_key("colour: ((1, 2, 256))"), "1:21: Integer is out of bounds"},
        {with_key("colour: ((1, 2))"), "1:16: Expected an array of length 3 but found 2 elements"},
        {with_key("colour: ((1, 2, 3, 4))"), "1:21: Expected closing `)`"},
        // The name's cap counts bytes.
        {with_key("name: \"" + name100 + "\""), "ok"},
        {with_key("name: \"" + name100 + "n\""), "1:111: string too long"},
        {with_key("name: \"" + two_byte_50 + "\""), "ok"},
        {with_key("name: \"" + two_byte_51 + "\""), "1:112: string too long"},
        // Bindings.
        {"(input_bindings: [], graphics: (" + particles + "))", "1:18: Expected opening `{`"},
        {"(input_bindings: {Jump: []}, graphics: (" + particles + "))",
         "1:23: Unexpected variant named `Jump` in enum `Action`, expected one of " + action_list() + " instead"},
        {"(input_bindings: {Shoot: [Mouse(Left)]}, graphics: (" + particles + "))",
         "1:32: Unexpected variant named `Mouse` in enum `Input`, expected either `Key` or `MouseButton` instead"},
        {"(input_bindings: {Shoot: [MouseButton(Up)]}, graphics: (" + particles + "))",
         "1:41: Unexpected variant named `Up` in enum `MouseButton`, expected one of `Left`, `Right`, `Middle`, "
         "`Back`, `Forward`, `Other` instead"},
        {"(input_bindings: {Shoot: [MouseButton(Other(65536))]}, graphics: (" + particles + "))",
         "1:50: Integer is out of bounds"},
        {"(input_bindings: {Shoot: [Key(Enter), Key( /* */ KeyA ,), MouseButton(Other(0),)]}, graphics: (" +
             particles + "))",
         "ok"},
        {"(input_bindings: {Shoot: [Key]}, graphics: (" + particles + "))", "1:30: Expected opening `(`"},
        // Trailing text and the nesting limit.
        {minimal + " x", "1:" + std::to_string(minimal.size() + 2) + ": Non-whitespace trailing characters"},
        {minimal + minimal, "1:" + std::to_string(minimal.size() + 1) + ": Non-whitespace trailing characters"},
        {"", "1:1: Expected opening `(` for struct `Config`"},
        {"// only the warning line\n", "2:1: Expected opening `(` for struct `Config`"},
    });

    // A key of Input outside the 194 names lists them all.
    const auto unknown_key = read_error("(input_bindings: {Shoot: [Key(KeyAE)]}, graphics: (" + particles + "))");
    // Only the two ends of the long list of key names are checked.
    EXPECT_TRUE(unknown_key.starts_with(
        "1:36: Unexpected variant named `KeyAE` in enum `KeyCode`, expected one of `Backquote`, `Backslash`, "))
        << unknown_key;
    EXPECT_TRUE(unknown_key.ends_with("`F34`, `F35` instead")) << unknown_key;

    // Unknown keys skipped in depth: 126 more levels of lists still read,
    // one more is refused.
    const auto nested = [](std::size_t depth) {
        // In with_key's text the first "[" is at column 9, so the 128th is at column 136, and the
        // refusal at 1:137 comes just past it.
        return with_key("extra: " + std::string(depth, '[') + std::string(depth, ']'));
    };
    // 127 levels still read and 128 do not, so the limit lies exactly between them.
    EXPECT_EQ(read_error(nested(127)), "ok");
    EXPECT_TRUE(read_error(nested(128)).starts_with("1:137: Exceeded recursion limit")) << read_error(nested(128));
}

TEST(ConfigReader, MissingKeysTakeTheDefaultsOfTheirRecord) {
    // Only the required keys are given, so every other field takes its default. An empty
    // input_bindings map gives no bindings at all, not the default bindings.
    Config c = read_ok(minimal);
    EXPECT_EQ(c.name.view(), "Player");
    EXPECT_EQ(c.colour, skarvelons::world::Colour(255, 63, 31));
    EXPECT_EQ(c.gui, (Gui{false, "", 4080, ""}));
    EXPECT_EQ(c.sound, (Sound{1.0f, false}));
    EXPECT_EQ(c.online_discovery, (OnlineDiscovery{"127.0.0.1", 4080}));
    EXPECT_EQ(c.accessibility, (Accessibility{1.0f, false, false}));
    EXPECT_TRUE(c.input_bindings.bindings().empty());

    // In a sub-record that is only partly given, the keys that are present keep their values and
    // the missing third field takes its default.
    c = read_ok(with_key("accessibility: (scale_factor: 3, powerup_labels: true)"));
    EXPECT_EQ(c.accessibility, (Accessibility{3.0f, true, false}));
}

TEST(ConfigReader, BindingsTakenAsRead) {
    // Shoot appears twice without an error, unlike a repeated record field. The second list
    // replaces the first, so KeyA is dropped, and the repeated MouseButton(Right) is kept once.
    Config c = read_ok("(input_bindings: {Shoot: [Key(KeyA)], ZoomIn: [], Shoot: [MouseButton(Right), Key(Space), "
                       "MouseButton(Right)]}, graphics: (" +
                       particles + "))");
    const Bindings expected{
        {Action::Shoot, {Input::key(KeyCode::Space), Input::mouse(mouse_button::Right{})}},
        {Action::ZoomIn, {}},
    };
    EXPECT_EQ(c.input_bindings.bindings(), expected);
    // An action missing from the file is unbound, and nothing is held.
    EXPECT_TRUE(c.input_bindings.inputs_of(Action::MoveUp).empty());
    // KeyA, bound only by the replaced list, maps to no action, so the reverse lookup is rebuilt
    // from the final lists.
    EXPECT_TRUE(c.input_bindings.actions_of(Input::key(KeyCode::KeyA)).empty());
    EXPECT_EQ(c.input_bindings.actions_of(Input::key(KeyCode::Space)), std::set<Action>{Action::Shoot});
    EXPECT_TRUE(c.input_bindings.enabled);
    const std::string text = text_of(c);
    // The written form lists the kept inputs in the fixed order: Key(Space) before
    // MouseButton(Right).
    EXPECT_NE(text.find("\tinput_bindings: {\n\t\tShoot: [\n\t\t\tKey(Space),\n\t\t\tMouseButton(Right),\n\t\t],\n"
                        "\t\tZoomIn: [],\n\t},\n"),
              std::string::npos)
        << text;
}

// The graphics branch: its missing-key defaults and its refusals.
TEST(ConfigReader, GraphicsRules) {
    // With only particles given, the graphics defaults are the Night preset and two black
    // one-point curves for the custom sky.
    Config c = read_ok(minimal);
    EXPECT_EQ(c.graphics.sky, Sky(sky_choice::Preset{SkyPreset::Night}));
    const sky::Bezier black{1.0f, skarvelons::utils::NonEmpty<sky::Vec3>(sky::Vec3{0, 0, 0}), 1.0f};
    EXPECT_EQ(c.graphics.custom_sky.gradients[0], sky::Gradient(sky::gradient::Bezier{black}));
    EXPECT_EQ(c.graphics.custom_sky.gradients[1], sky::Gradient(sky::gradient::Bezier{black}));
    EXPECT_EQ(c.graphics.custom_sky.cloud_brightness, 0.25f);
    EXPECT_EQ(c.graphics.custom_sky.star_density, 600.0f);
    EXPECT_EQ(c.graphics.custom_sky.star_intensity, 1.5f);
    EXPECT_EQ(c.graphics.custom_sky.star_colour_brightness, 0.5f);
    EXPECT_EQ(c.graphics.custom_sky.star_colour_offset, 0.5f);
    EXPECT_EQ(c.graphics.sky_perf, (SkyPerformance{3, true, true}));
    EXPECT_TRUE(c.graphics.forcefield_lightning);

    // Without the unwrap extension, the Bezier variant wraps its record in a second pair of
    // parentheses.
    const std::string bezier = "Bezier((pre_power: 1, points: [(0, 0, 0)], post_power: 1))";
    // Fills all five required scalar keys of custom_sky, so each case varies only the gradients.
    // `rest` is appended inside the record, for example an extra unknown key.
    const auto custom = [&](std::string_view gradients, std::string_view rest = "") {
        return with_graphics(particles + ", custom_sky: (gradients: " + std::string(gradients) +
                             ", cloud_brightness: 1, star_density: 2, star_intensity: 3, star_colour_brightness: 4, "
                             "star_colour_offset: 5" +
                             std::string(rest) + ")");
    };
    // Two gradients make up the required length; one or three are refused below.
    const std::string pair = "(" + bezier + ", " + bezier + ")";
    expect_cases({
        {with_graphics("sky: Custom"), "1:44: Unexpected missing field `particles` in `Graphics`"},
        {custom(pair), "ok"},
        {"(input_bindings: {}, graphics: Graphics(" + particles + "))", "ok"},
        {custom("(Bezier(Bezier(pre_power: 1, points: [Vec3(0, 0, 0)], post_power: 1)), " + bezier + ")",
                ", extra: 1"),
         "ok"},
        {custom("(" + bezier + ", Linear((pre_power: 1)))"),
         "1:219: Unexpected variant named `Linear` in enum `Gradient`, expected `Bezier` instead"},
        {custom("(" + bezier + ")"), "1:211: Expected an array of length 2 but found one element"},
        {custom("(" + bezier + ", " + bezier + ", " + bezier + ")"), "1:273: Expected closing `)`"},
        {custom("(Bezier((pre_power: 1, points: [], post_power: 1)), " + bezier + ")"),
         "1:185: Expected a non-empty list but found an empty list instead"},
        {custom("(Bezier((pre_power: 1, points: [(0, 0)], post_power: 1)), " + bezier + ")"),
         "1:189: Expected tuple struct Vec3 with 3 elements but found 2 elements"},
        {custom("(Bezier((pre_power: 1, points: [(0, 0, 0)])), " + bezier + ")"),
         "1:194: Unexpected missing field `post_power` in `Bezier`"},
        {with_graphics(particles + ", custom_sky: (gradients: " + pair + ")"),
         "1:272: Unexpected missing field `cloud_brightness` in `SkyConfig`"},
        {with_graphics(particles + ", sky_perf: (clouds: 0, stars: true)"),
         "1:161: Unexpected missing field `framebuffer` in `SkyPerformance`"},
        {with_graphics(particles + ", sky_perf: (clouds: 1, stars: true, framebuffer: true, bloom: 2)"), "ok"},
        {with_graphics(particles + ", sky_perf: (clouds: 1, clouds: 1, stars: true, framebuffer: true)"),
         "1:156: Unexpected duplicate field `clouds` in `SkyPerformance`"},
        {with_graphics(particles + ", sky_perf: (extra: 1, clouds: 1, extra: 2, stars: true, framebuffer: true)"),
         "1:165: Unexpected duplicate field `extra` in `SkyPerformance`"},
        {with_graphics(particles + ", sky_perf: (clouds: -1, stars: true, framebuffer: true)"),
         "1:147: Expected integer"},
        {with_graphics(particles + ", sky_perf: (clouds: 1.5, stars: true, framebuffer: true)"),
         "1:148: Expected comma"},
        {with_graphics(particles + ", sky_perf: (clouds: 18446744073709551616, stars: true, framebuffer: true)"),
         "1:167: Integer is out of bounds"},
        {with_graphics(particles + ", sky_perf: (clouds: 1, stars: yes, framebuffer: true)"),
         "1:157: Expected boolean"},
        {with_graphics("particles: (thrust: true, powerup: true, death: true, forcefield_deflection: true)"),
         "1:114: Unexpected missing field `hit` in `Particles`"},
        {with_graphics(particles + ", sky: Sunny"),
         "1:138: Unexpected variant named `Sunny` in enum `Sky`, expected either `Preset` or `Custom` instead"},
        {with_graphics(particles + ", sky: Preset(Day)"),
         "1:143: Unexpected variant named `Day` in enum `SkyPreset`, expected one of `Night`, `Galaxy`, `Fire`, "
         "`Forest`, `Ocean` instead"},
        {with_graphics(particles + ", sky: Preset(Ocean)"), "ok"},
        {with_graphics(particles + ", sky: Custom()"), "1:139: Expected comma"},
    });

    // With unwrap_variant_newtypes a gradient may drop the record's own
    // parentheses (and must).
    const std::string unwrapped = "Bezier(pre_power: 2, points: [(1, 1, 1)], post_power: 1)";
    // With that extension each gradient is written as Bezier(...) with its fields inside, without
    // the inner parentheses.
    Config u = read_ok("#![enable(unwrap_variant_newtypes)]\n" + custom("(" + unwrapped + ", " + unwrapped + ")"));
    // std::get throws unless the variant holds a Bezier, so this also checks the kind that was
    // read.
    EXPECT_EQ(std::get<sky::gradient::Bezier>(u.graphics.custom_sky.gradients[1]).curve.pre_power, 2.0f);
}

TEST(ConfigRecord, SerialiseIfChangedOnlyOncePerChange) {
    Config c = Config::defaults();
    // A record that has not changed yields nothing to save.
    EXPECT_FALSE(c.serialise_if_changed());
    c.changed = true;
    auto first = c.serialise_if_changed();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text, golden_default_file());
    EXPECT_FALSE(first->backup_first);
    EXPECT_FALSE(c.changed);
    EXPECT_FALSE(c.serialise_if_changed());

    // A record that failed to load asks its first save, and only that one,
    // to keep a copy of the old file.
    c.backup_on_save = true;
    c.changed = true;
    auto with_backup = c.serialise_if_changed();
    ASSERT_TRUE(with_backup);
    EXPECT_TRUE(with_backup->backup_first);
    c.changed = true;
    auto later = c.serialise_if_changed();
    ASSERT_TRUE(later);
    EXPECT_FALSE(later->backup_first);
}

TEST(ConfigRecord, ValuesAreClampedWhereTheyAreUsed) {
    struct ScaleCase {
        float read;
        float used;
    };
    // Zero and negative values clamp to the minimum, huge values and infinity to the maximum, and
    // NaN falls back to 1.0.
    for (const auto& s : std::vector<ScaleCase>{{1.0f, 1.0f},
                                                {1.5f, 1.5f},
                                                {0.0f, MIN_GUI_SCALE},
                                                {-3.0f, MIN_GUI_SCALE},
                                                {1e30f, MAX_GUI_SCALE},
                                                {std::numeric_limits<float>::infinity(), MAX_GUI_SCALE},
                                                {std::numeric_limits<float>::quiet_NaN(), 1.0f}}) {
        EXPECT_EQ((Accessibility{s.read, false, false}.gui_scale()), s.used) << s.read;
    }
    // The file may hold any of these; they read as written.
    Config c = read_ok(with_key("accessibility: (scale_factor: 1e30, powerup_labels: false)"));
    EXPECT_EQ(c.accessibility.scale_factor, 1e30f);
    EXPECT_EQ(c.accessibility.gui_scale(), MAX_GUI_SCALE);
}

}  // namespace
