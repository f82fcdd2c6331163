#pragma once

// The outlines of printed lines in the preview with contours: a centre line
// is taken there and back (a closed loop even when the line is open), offset
// by 0.4 of the line width with the layer offset and the result by another
// 0.1 with the simple offset, so that the outline runs along the edges of
// the printed line. Each outline costs two clipping-library offsets, so the
// outlines of many lines are computed on worker threads; the results are
// the same for every thread count and are read back in the order the jobs
// were added.
//
// The results are kept as floats in mm until the builder writes them into
// its vertex data and releases them.

#include <cstddef>
#include <cstdint>
#include <vector>

class CContour;
class CScanPath;

class LineOutlines
{
public:
    struct Point
    {
        float x;
        float y;
    };
    // One outline contour: its first and last points and the points a strip
    // draws (every point but those of a left-out x).
    struct Contour
    {
        Point first;
        Point last;
        const Point* points;
        size_t nPoints;
    };

    // nThreads 0: one worker per hardware thread.
    explicit LineOutlines(int nThreads);

    // A job for a contour (points in 0.001 mm) or a tool path (points in mm,
    // truncated to 0.001 mm), with the line width in mm. A width that is not
    // finite gives no outline. The centre line is read by the next Run.
    void Add(const CContour& centre, double dWidth);
    void Add(const CScanPath& centre, double dWidth);
    // Computes the jobs added since the last run; their centre lines may go
    // afterwards.
    void Run();

    size_t JobCount() const { return m_Jobs.size(); }
    // Strip vertices of a job's outlines: two lead vertices and the drawn
    // points of each contour.
    uint64_t Vertices(size_t nJob) const;
    size_t Contours(size_t nJob) const { return m_Results[nJob].heads.size(); }
    template <typename Fn>
    void ForEachContour(size_t nJob, Fn&& fn) const
    {
        const Result& result = m_Results[nJob];
        size_t nAt = 0;
        for (const ContourHead& head : result.heads)
        {
            fn(Contour{head.first, head.last, result.points.data() + nAt, head.nPoints});
            nAt += head.nPoints;
        }
    }
    void Release(size_t nJob);

private:
    struct Job
    {
        const CContour* pContour;
        const CScanPath* pPath;
        double dWidth;
    };
    struct ContourHead
    {
        Point first;
        Point last;
        size_t nPoints;
    };
    struct Result
    {
        std::vector<ContourHead> heads;
        std::vector<Point> points;
    };

    int m_nThreads;
    std::vector<Job> m_Jobs;
    std::vector<Result> m_Results;
    size_t m_nComputed = 0;
};
