#include "foundation/ColorDef.h"

#include <algorithm>
#include <cmath>

#include "foundation/assertreport.h"

namespace
{
// The alpha of the model, path and most single colours: translucent enough
// that overlapping paths and supports stay readable.
constexpr float kDefaultAlpha = 0.55f;
// Alpha of the axis and helper entities.
constexpr float kHelperAlpha = 0.5f;

ColorRGBA FromBytes(int nRed, int nGreen, int nBlue, float fAlpha)
{
    return {nRed / 255.0f, nGreen / 255.0f, nBlue / 255.0f, fAlpha};
}

double Clamp01(double d)
{
    return std::min(1.0, std::max(0.0, d));
}

float CrossLength(const ColorRGBA& u, const ColorRGBA& v)
{
    const float x = u.g * v.b - u.b * v.g;
    const float y = u.b * v.r - u.r * v.b;
    const float z = u.r * v.g - u.g * v.r;
    return std::sqrt(x * x + y * y + z * z);
}

// Candidates are walked in steps of 7 from 3 to 444 and their channels drawn
// from three residues of different moduli, which spreads them over the colour
// cube. A candidate is kept when it lies far enough from every reference
// colour (the model base colour and two reds that mean "selected" or
// "error"): the length of its cross product with each exceeds this.
constexpr float kMinSeparation = 0.4f;
constexpr int kFirstCandidate = 3;
constexpr int kLastCandidate = 444;
constexpr int kCandidateStep = 7;
// Dim candidates are scaled up to this channel sum, brightening them without
// changing their hue; no channel goes above kMaxChannel.
constexpr float kMinChannelSum = 2.0f;
constexpr float kMaxChannel = 0.99f;
// A channel below kMinChannel is lifted by as much instead of scaled, which
// would keep it near zero.
constexpr float kMinChannel = 0.2f;

std::vector<ColorRGBA> MakePalette(const ColorRGBA& base)
{
    const ColorRGBA references[] = {base, {1.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.2f, 0.2f, 0.0f}};
    std::vector<ColorRGBA> vColors;
    for (int k = kFirstCandidate; k <= kLastCandidate; k += kCandidateStep)
    {
        float a = (k % 17 + 1) / 17.0f;
        float b = ((1003 - k) % 9 + 1) / 9.0f;
        float c = ((k + 8) % 13 + 1) / 13.0f;
        const float fSum = a + b + c;
        if (fSum < kMinChannelSum)
        {
            const float s = kMinChannelSum / fSum;
            a = std::min(a * s, kMaxChannel);
            b = std::min(b < kMinChannel ? b + kMinChannel : b * s, kMaxChannel);
            c = std::min(c < kMinChannel ? c + kMinChannel : c * s, kMaxChannel);
        }
        const ColorRGBA candidate{a, b, c, kDefaultAlpha};
        const bool bSeparate = std::all_of(
            std::begin(references), std::end(references),
            [&](const ColorRGBA& ref) { return CrossLength(candidate, ref) > kMinSeparation; });
        if (bSeparate)
            vColors.push_back(candidate);
    }
    return vColors;
}
}  // namespace

ColorDef::ColorDef()
{
    SingleColors = {{
        FromBytes(255, 250, 205, kDefaultAlpha),  // kHighlight
        FromBytes(159, 182, 205, 0.4f),           // kModelBase
        FromBytes(176, 196, 222, kDefaultAlpha),  // kBackground
        FromBytes(136, 176, 75, kDefaultAlpha),   // kPlatform
        FromBytes(110, 110, 110, kDefaultAlpha),  // kLineOverlay
        FromBytes(176, 196, 222, 0.3f),           // kPlatformTop
        FromBytes(200, 50, 50, kDefaultAlpha),    // kModelBack
        FromBytes(50, 50, 50, kDefaultAlpha),     // kWire
        FromBytes(238, 0, 238, kDefaultAlpha),    // kSelectedSupportBody
        FromBytes(173, 255, 55, kDefaultAlpha),   // kSelectedSupportTop
        FromBytes(255, 0, 255, kDefaultAlpha),    // kSelectedSupport
        FromBytes(112, 128, 144, kDefaultAlpha),  // kSlateGray
        FromBytes(255, 215, 0, kDefaultAlpha),    // kGold
        FromBytes(255, 215, 0, kDefaultAlpha),    // kSupportType1
        FromBytes(255, 0, 255, kDefaultAlpha),    // kSupportType2
        FromBytes(255, 0, 255, kDefaultAlpha),    // kSupportType3
        FromBytes(0, 100, 0, kDefaultAlpha),      // kDarkGreen
        FromBytes(0, 235, 122, 0.7f),             // kSpringGreen
        FromBytes(255, 165, 0, 0.7f),             // kOrange
        FromBytes(50, 50, 50, 0.7f),              // kDarkGray
        FromBytes(255, 110, 180, 1.0f),           // kPauseLayer
        FromBytes(255, 0, 0, kDefaultAlpha),      // kPathType15
        FromBytes(55, 55, 55, kDefaultAlpha),     // kPathType14
    }};
}

ColorDef* ColorDef::GetInstance()
{
    static ColorDef* const s_pInstance = []
    {
        auto* pTable = new ColorDef;
        pTable->Init();
        return pTable;
    }();
    return s_pInstance;
}

std::vector<ColorRGBA> ColorDef::MakeGradient(int nStep, float fAlpha)
{
    // clang-format off
    HV_ASSERT(nStep>2);
    // clang-format on
    std::vector<ColorRGBA> vColors;
    if (nStep <= 0)
        return vColors;
    vColors.reserve(static_cast<size_t>(nStep));
    // With one step there is no span to divide: it is the start, blue.
    const float fSpan = nStep > 1 ? static_cast<float>(nStep - 1) : 1.0f;
    for (int i = 0; i < nStep; ++i)
    {
        const float t = static_cast<float>(i) / fSpan;
        const double dRed = (t - 0.5) * 3.33 + 0.5;
        const double dGreen = t < 0.5 ? (t - 0.167) * 3 + 0.5 : (1 - t - 0.167) * 3 + 0.5;
        const double dBlue = (0.167 - t) * 3.33 + 0.5;
        vColors.push_back({static_cast<float>(Clamp01(dRed)), static_cast<float>(Clamp01(dGreen)),
                           static_cast<float>(Clamp01(dBlue)), fAlpha});
    }
    return vColors;
}

void ColorDef::Init()
{
    ModelColors = MakePalette(SingleColors[kModelBase]);
    GradientColors = MakeGradient(kPathColorCount, kDefaultAlpha);
    EntityColors = ModelColors;

    AxisColors = {
        {0.9f, 0.2f, 0.2f, kHelperAlpha}, {0.2f, 0.9f, 0.2f, kHelperAlpha},
        {0.2f, 0.2f, 0.9f, kHelperAlpha}, {1.0f, 0.1f, 0.1f, kHelperAlpha},
        {0.1f, 1.0f, 0.1f, kHelperAlpha}, {0.1f, 0.1f, 1.0f, kHelperAlpha},
    };
    HelperColors.assign(6, {0.9f, 0.2f, 0.2f, kHelperAlpha});

    static const float s_pathRgb[kPathColorCount][3] = {
        {0.8f, 0.2f, 0.2f}, {0.8f, 0.1f, 0.5f}, {0.8f, 0.4f, 0.3f}, {0.9f, 0.9f, 0.0f},
        {0.8f, 0.8f, 0.0f}, {0.1f, 0.6f, 0.6f}, {0.1f, 0.8f, 0.8f}, {0.0f, 0.5f, 0.5f},
        {0.9f, 0.1f, 0.9f}, {0.8f, 0.2f, 0.8f}, {0.8f, 0.5f, 0.5f}, {0.1f, 1.0f, 1.0f},
        {0.8f, 0.1f, 1.0f}, {1.0f, 0.3f, 0.5f}, {1.0f, 0.1f, 0.1f}, {0.2f, 0.2f, 0.2f},
        {0.6f, 0.2f, 1.0f}, {0.5f, 0.1f, 0.9f}, {0.7f, 0.2f, 0.9f}, {0.6f, 0.2f, 0.8f},
        {0.5f, 0.2f, 0.6f}, {0.5f, 0.2f, 0.8f}, {0.6f, 0.2f, 0.9f}, {0.4f, 0.1f, 0.7f},
        {0.0f, 0.9f, 0.0f}, {0.0f, 0.9f, 0.9f}, {0.8f, 0.5f, 0.5f}, {0.1f, 1.0f, 1.0f},
        {0.8f, 0.1f, 1.0f}, {1.0f, 0.3f, 0.5f}, {1.0f, 0.1f, 0.1f}, {0.2f, 0.2f, 0.2f},
    };
    PathColors.clear();
    for (const auto& rgb : s_pathRgb)
        PathColors.push_back({rgb[0], rgb[1], rgb[2], kDefaultAlpha});
    PathHalfColors = {{1.0f, 0.4f, 0.3f, kDefaultAlpha}, {0.4f, 0.8f, 0.7f, kDefaultAlpha}};
}
