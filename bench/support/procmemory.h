#pragma once

// The process's own memory figures, for the benchmarks that report what a
// stage holds: fields of /proc/self/status and the reset of its peak.

#include <fstream>
#include <string>

// A field of /proc/self/status in MB ("VmRSS" the resident memory now,
// "VmHWM" its peak so far); 0 when the field is absent.
inline double StatusMB(const std::string& strField)
{
    std::ifstream in("/proc/self/status");
    const std::string strKey = strField + ":";
    for (std::string strLine; std::getline(in, strLine);)
    {
        if (strLine.rfind(strKey, 0) == 0)
            return std::stod(strLine.substr(strKey.size())) / 1024.0;
    }
    return 0.0;
}

// Resets the peak resident memory to what is resident now (Linux 4.0 and
// later); false where the kernel does not take it.
inline bool ResetPeakMemory()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear.flush());
}
