#pragma once

// Generates G-code shaped like a slicer's: per layer a Z change, perimeter
// loops of many short segments with retract, travel and prime between them,
// zig-zag infill of long lines and short connectors, and now and then a fan,
// progress or acceleration line. Seeded, so a test or benchmark sees the same
// text every run. Numbers are written locale-independently.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

class SampleGCode
{
public:
    // With bLongRuns the travels are G1 moves without retraction, as some
    // slicers write them, so a layer's moves form one long run of G1 lines.
    explicit SampleGCode(uint32_t nSeed, bool bLongRuns = false)
        : m_Random(nSeed), m_bLongRuns(bLongRuns)
    {
    }

    // Calls sink(line) for every line (each ends with '\n') of nLayers layers.
    template <typename Sink>
    void Write(int nLayers, Sink&& sink)
    {
        Line("; sample print").End(sink);
        Line("G90").End(sink);
        Line("M83").End(sink);
        Line("M109 S210").End(sink);
        Line("M190 S60").End(sink);
        for (int nLayer = 1; nLayer <= nLayers; ++nLayer)
            WriteLayer(nLayer, sink);
        Line("M104 S0").End(sink);
        Line("M2").End(sink);
    }

private:
    static constexpr double kPi = 3.14159265358979323846;
    static constexpr double kLayerHeight = 0.2;
    static constexpr double kExtrusionPerMm = 0.033;

    template <typename Sink>
    void WriteLayer(int nLayer, Sink& sink)
    {
        Line(";LAYER:").Int(nLayer).End(sink);
        Line("G1 Z").Num(nLayer * kLayerHeight, 3).Word(" F", 600).End(sink);
        if (nLayer % 10 == 0)
            Line("M73 P").Int(nLayer % 100).End(sink);
        if (nLayer == 2)
            Line("M106 S255").End(sink);
        const double cx = 100 + Uniform(-2, 2);
        const double cy = 100 + Uniform(-2, 2);
        for (int nLoop = 0; nLoop < 3; ++nLoop)
            WriteLoop(cx, cy, 20.0 - nLoop * 0.45, sink);
        if (nLayer % 7 == 0)
            Line("M204 P").Int(1000 + 250 * (nLayer % 3)).End(sink);
        WriteInfill(cx, cy, 18.0, nLayer % 2 == 0, sink);
    }

    template <typename Sink>
    void Travel(double x, double y, Sink& sink)
    {
        if (m_bLongRuns)
        {
            Line("G1 X").Num(x, 3).Word(" Y", y).Word(" F", 9000).End(sink);
            return;
        }
        Line("G1 E-0.8 F2400").End(sink);
        Line("G0 X").Num(x, 3).Word(" Y", y).Word(" F", 9000).End(sink);
        Line("G1 E0.8 F2400").End(sink);
    }

    // A loop of short segments around a slightly wavy circle.
    template <typename Sink>
    void WriteLoop(double cx, double cy, double radius, Sink& sink)
    {
        const int nPoints = 90 + static_cast<int>(Uniform(0, 60));
        const double phase = Uniform(0, 2 * kPi);
        double px = cx + radius * std::cos(phase);
        double py = cy + radius * std::sin(phase);
        Travel(px, py, sink);
        Line("G1 F1800").End(sink);
        for (int i = 1; i <= nPoints; ++i)
        {
            const double angle = phase + 2 * kPi * i / nPoints;
            const double r = radius * (1 + 0.03 * std::sin(7 * angle)) + Uniform(-0.01, 0.01);
            const double x = cx + r * std::cos(angle);
            const double y = cy + r * std::sin(angle);
            Extrude(px, py, x, y, sink);
            px = x;
            py = y;
        }
    }

    template <typename Sink>
    void WriteInfill(double cx, double cy, double half, bool bAcross, Sink& sink)
    {
        const double spacing = 0.8;
        double u = -half;
        auto point = [&](double along, double across, double& x, double& y)
        {
            x = bAcross ? cx + across : cx + along;
            y = bAcross ? cy + along : cy + across;
        };
        double px, py;
        point(-half, u, px, py);
        Travel(px, py, sink);
        Line("G1 F3600").End(sink);
        bool bForward = true;
        for (; u < half; u += spacing)
        {
            const double width = half * std::sqrt(std::max(0.0, 1 - (u / half) * (u / half)));
            double x, y;
            point(bForward ? width : -width, u, x, y);
            Extrude(px, py, x, y, sink);
            px = x;
            py = y;
            point(bForward ? width : -width, u + spacing, x, y);
            Extrude(px, py, x, y, sink);
            px = x;
            py = y;
            bForward = !bForward;
        }
    }

    template <typename Sink>
    void Extrude(double px, double py, double x, double y, Sink& sink)
    {
        const double e = std::hypot(x - px, y - py) * kExtrusionPerMm;
        Line("G1 X").Num(x, 3).Word(" Y", y).Word(" E", e, 5).End(sink);
    }

    double Uniform(double a, double b)
    {
        return std::uniform_real_distribution<double>(a, b)(m_Random);
    }

    SampleGCode& Line(std::string_view text)
    {
        m_Line.assign(text);
        return *this;
    }
    SampleGCode& Num(double v, int nDecimals)
    {
        char buffer[64];
        const auto result =
            std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, nDecimals);
        m_Line.append(buffer, result.ptr);
        return *this;
    }
    SampleGCode& Int(int v)
    {
        char buffer[16];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
        m_Line.append(buffer, result.ptr);
        return *this;
    }
    SampleGCode& Word(std::string_view word, double v, int nDecimals = 3)
    {
        m_Line.append(word);
        return Num(v, nDecimals);
    }
    SampleGCode& Word(std::string_view word, int v)
    {
        m_Line.append(word);
        return Int(v);
    }
    template <typename Sink>
    void End(Sink& sink)
    {
        m_Line.push_back('\n');
        sink(std::string_view(m_Line));
    }

    std::mt19937 m_Random;
    bool m_bLongRuns;
    std::string m_Line;
};
