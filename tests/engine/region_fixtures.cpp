/*
 * Sets up engines and contours for the region tests and reads back what a build leaves behind.
 * RegionTest::Build has to run first, since Layer and Entry look into the layer data it fills; a
 * name or index that is not there fails the test but yields an empty object, so the test goes on.
 * StdoutCapture swaps the buffer behind std::cout for one guarded by a mutex, and CompareLayerData
 * walks two engines in step up to the first difference.
 */
#include "tests/engine/region_fixtures.h"

#include <cmath>

#include <iostream>
#include <mutex>

_BoundBox2<ClipperLib::IntPoint> BoxOf(const CContour& c)
{
    _BoundBox2<ClipperLib::IntPoint> box;
    for (const ClipperLib::IntPoint& p : c)
        box.AddPoint(p);
    return box;
}

// The pointers lead into layer.m_Contours, so they last only until that list changes or the layer
// goes.
std::vector<const CContour*> WithFlag(const CLayer& layer, int nFlag)
{
    std::vector<const CContour*> found;
    for (const CContour& c : layer.m_Contours)
    {
        if (!c.empty() && c.m_nContourFlag == nFlag)
            found.push_back(&c);
    }
    return found;
}

size_t CountContours(const CLayer& layer)
{
    size_t n = 0;
    for (const CContour& c : layer.m_Contours)
        n += c.empty() ? 0 : 1;
    return n;
}

CContour RectContour(double x0, double y0, double x1, double y1)
{
    // Contour coordinates are whole thousandths of a millimetre: 3.75 mm becomes 3750. Rounding
    // keeps a product just below a whole number from losing a unit.
    const auto u = [](double mm) { return static_cast<ClipperLib::cInt>(std::llround(mm * 1000)); };
    CContour c;
    c.push_back({u(x0), u(y0)});
    c.push_back({u(x1), u(y0)});
    c.push_back({u(x1), u(y1)});
    c.push_back({u(x0), u(y1)});
    c.push_back({u(x0), u(y0)});
    return c;
}

SubModel& AddSubModel(DPU& dpu, int nType, double x0, double y0, double z0, double x1, double y1,
                      double z1)
{
    SubModel& sub = dpu.m_SubModels.emplace_back();
    sub.subType = nType;
    sub.mesh = MakeBlock(x0, y0, z0, x1, y1, z1);
    // The size is read after the append, so the first sub-model gets ID 1 and the second 2.
    sub.mesh.m_nEntityID = static_cast<int32_t>(dpu.m_SubModels.size());
    return sub;
}

int RegionTest::Build(int nAlgVer, int nLast)
{
    m_Dpu.SetThreadCount(2);
    PrepareEngine(m_Dpu, m_Mesh, m_Tree);
    return m_Dpu.BuildModelPath(nAlgVer, nLast, 0);
}

CLayer& RegionTest::Layer(const std::string& strName, size_t i)
{
    CLayers& layers = Entry(strName);
    EXPECT_LT(i, layers.size()) << strName;
    // Static, so the reference returned for a bad index outlives the call. A missing entry gives
    // an empty list, so it ends here too.
    static CLayer s_Missing;
    return i < layers.size() ? layers[i] : s_Missing;
}

CLayers& RegionTest::Entry(const std::string& strName)
{
    static CLayers s_Missing;
    const auto entry = m_Dpu.m_LayerData.find(strName);
    EXPECT_NE(entry, m_Dpu.m_LayerData.end()) << strName;
    return entry != m_Dpu.m_LayerData.end() ? entry->second : s_Missing;
}

// No put area is set, so text reaches m_strText through overflow or xsputn, each under the lock.
// One call's text stays whole, while the parts of a chained output from two threads may mix.
class StdoutCapture::LockedBuffer : public std::streambuf
{
public:
    std::string Text() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_strText;
    }

protected:
    int_type overflow(int_type ch) override
    {
        if (ch != traits_type::eof())
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_strText.push_back(traits_type::to_char_type(ch));
        }
        return ch;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_strText.append(s, static_cast<size_t>(n));
        return n;
    }

private:
    mutable std::mutex m_Mutex;
    std::string m_strText;
};

StdoutCapture::StdoutCapture() : m_Buffer(std::make_unique<LockedBuffer>())
{
    std::cout.flush();
    m_Previous = std::cout.rdbuf(m_Buffer.get());
}

StdoutCapture::~StdoutCapture()
{
    // Runs before m_Buffer is destroyed, so std::cout is not left with a freed buffer. Nested
    // captures must end in reverse order.
    std::cout.rdbuf(m_Previous);
}

std::string StdoutCapture::Text() const
{
    return m_Buffer->Text();
}

std::string CompareLayerData(const DPU& a, const DPU& b)
{
    // Equal sizes let ib advance with ia in the loop below without passing its end.
    if (a.m_LayerData.size() != b.m_LayerData.size())
        return "entry count";
    for (auto ia = a.m_LayerData.begin(), ib = b.m_LayerData.begin(); ia != a.m_LayerData.end();
         ++ia, ++ib)
    {
        const std::string& strName = ia->first;
        if (strName != ib->first)
            return "names " + strName + " " + ib->first;
        const CLayers& la = ia->second;
        const CLayers& lb = ib->second;
        if (la.size() != lb.size())
            return strName + ": layer count";
        for (size_t i = 0; i < la.size(); ++i)
        {
            const std::string strAt = strName + " layer " + std::to_string(i);
            if (la[i].m_dHeight != lb[i].m_dHeight || la[i].m_dThickness != lb[i].m_dThickness)
                return strAt + ": height or thickness";
            if (la[i].m_Contours.size() != lb[i].m_Contours.size())
                return strAt + ": contour count";
            for (size_t k = 0; k < la[i].m_Contours.size(); ++k)
            {
                const CContour& ca = la[i].m_Contours[k];
                const CContour& cb = lb[i].m_Contours[k];
                // The casts pick the comparison of the points alone; the other fields follow one
                // by one.
                if (static_cast<const ClipperLib::Path&>(ca) !=
                        static_cast<const ClipperLib::Path&>(cb) ||
                    ca.m_nContourFlag != cb.m_nContourFlag || ca.m_nContourID != cb.m_nContourID ||
                    ca.m_nPredefExtruder != cb.m_nPredefExtruder)
                    return strAt + ": contour " + std::to_string(k);
            }
        }
    }
    return "";
}
