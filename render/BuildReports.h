#pragma once

// Broken invariants that a vertex builder meets inside its loops over paths
// and points are reported once per build: a hostile task would otherwise
// raise a report per point, and under the window's handler each one is a
// message box. The build goes on after the report either way.

#include "foundation/assertreport.h"

class OnceReport
{
public:
    void Raise(const char* szExpr, const char* szFile, int nLine)
    {
        if (m_bRaised)
            return;
        m_bRaised = true;
        HvReportAssertion(szExpr, szFile, nLine);
    }

private:
    bool m_bRaised = false;
};

struct BuildReports
{
    OnceReport extrusion;     // a tube point without a positive extrusion
    OnceReport pathHeight;    // a path away from its layer's height
    OnceReport nozzleOffset;  // a path's extruder without a nozzle offset
    OnceReport markerOrder;   // an end marker whose start is not before its end
    OnceReport auxiliary;     // no auxiliary layers where the common count promises some
};
