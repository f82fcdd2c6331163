#pragma once

// The step trace of the job maker and the raft generator: one line on
// standard output per step, "<head> L:<source line> Step: <step>", so that a
// printer's log shows how far a job got.

#include <cstdio>
#include <string>

inline void TraceStep(const char* szHead, int nLine, const std::string& strStep)
{
    std::printf("%s L:%d Step: %s\n", szHead, nLine, strStep.c_str());
}

inline void TraceStep(const char* szHead, int nLine, int nStep)
{
    TraceStep(szHead, nLine, std::to_string(nStep));
}
