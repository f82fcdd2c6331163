#pragma once

// The process-wide colour table of the 3D view: the palette of model colours,
// the colours of the 32 tool path types, two colour lists for path display
// modes, a blue-to-red gradient, the axis and helper colours, 23 single
// colours and a fade factor. The renderer and the document read it; the
// renderer overwrites the path colours from the user's settings.
//
// Colours are red, green, blue and alpha floats from 0 to 1, laid out as four
// consecutive floats, so a list can go to a shader's vec4 array as it is. The
// table itself holds no graphics type: the library is used without a GUI.

#include <array>
#include <vector>

struct ColorRGBA
{
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
};

class ColorDef
{
public:
    // One colour per path type; the renderer requires exactly this many.
    static constexpr int kPathColorCount = 32;
    static constexpr int kSingleColorCount = 23;

    // The entries of SingleColors, named by their use in the view. Entries
    // without a fixed use are named by their colour.
    enum SingleColor : int
    {
        kHighlight = 0,    // uniform of the mesh shader; entities with state bit 0x20
        kModelBase = 1,    // third custom model colour; platform parts; palette reference
        kBackground = 2,   // clear colour unless the view draws on white
        kPlatform = 3,     // first custom colour of platform parts 100 and 101
        kLineOverlay = 4,  // the blended two-dimensional line overlay
        kPlatformTop = 5,  // first and second custom colour of platform part 102
        kModelBack = 6,    // second custom model colour; platform parts 100 and 101
        kWire = 7,
        kSelectedSupportBody = 8,
        kSelectedSupportTop = 9,
        kSelectedSupport = 10,
        kSlateGray = 11,
        kGold = 12,
        kSupportType1 = 13,
        kSupportType2 = 14,
        kSupportType3 = 15,
        kDarkGreen = 16,
        kSpringGreen = 17,
        kOrange = 18,
        kDarkGray = 19,
        kPauseLayer = 20,
        kPathType15 = 21,  // path type 15 in every path display mode
        kPathType14 = 22,  // path type 14 in every path display mode
    };

    // The fixed single colours and fade factor; the lists stay empty until
    // Init.
    ColorDef();

    // The one table, made with the defaults and Init on the first call, from
    // any thread. It is never freed: detached workers may read it while the
    // process ends.
    static ColorDef* GetInstance();

    // nStep colours from blue (first) through green to red (last). nStep must
    // be at least 3 (the report "nStep>2"); 1 and 2 still give blue, and blue
    // and red, and nStep of 0 or less an empty list.
    static std::vector<ColorRGBA> MakeGradient(int nStep, float fAlpha);

    // Builds the palette and the derived lists and sets the fixed lists.
    void Init();
    // Called by the renderer on every paint; the table has nothing to update.
    void Update() {}

    // The document gives an entity the colour at its id modulo the length.
    std::vector<ColorRGBA> ModelColors;
    // Entities shown without tool paths; a copy of ModelColors.
    std::vector<ColorRGBA> EntityColors;
    // kPathColorCount colours, one per path type.
    std::vector<ColorRGBA> PathColors;
    // Two colours: in one display mode the first colours path types 0 to 15,
    // the second 16 to 31 (one per extruder).
    std::vector<ColorRGBA> PathHalfColors;
    // MakeGradient(32, 0.55), used by two further path display modes.
    std::vector<ColorRGBA> GradientColors;
    // Six colours of the axis entities (ids 200 to 299).
    std::vector<ColorRGBA> AxisColors;
    // Six colours of the other auxiliary entities (ids 300 to 999).
    std::vector<ColorRGBA> HelperColors;
    std::array<ColorRGBA, kSingleColorCount> SingleColors;
    // The renderer multiplies colours it shows faded by this.
    float FadeFactor = 0.7f;
};
