#pragma once

// The 100 MB task-like file of the transfer benchmarks, made once per run
// in a temporary folder of its own.

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace benchtask
{

constexpr size_t kFileBytes = 100u << 20;

// A folder with a 100 MB task-like file: float coordinates of a path that
// winds around, as the layers of a task hold them.
class TaskFixture
{
public:
    TaskFixture()
    {
        std::string strTemplate =
            (std::filesystem::temp_directory_path() / "hv-bench-XXXXXX").string();
        if (const char* szDir = mkdtemp(strTemplate.data()))
            m_strDir = szDir;
        m_strTask = m_strDir + "/task.tsk";
        std::vector<float> values(kFileBytes / sizeof(float));
        uint32_t nNoise = 12345;
        for (size_t i = 0; i < values.size(); i += 2)
        {
            nNoise = nNoise * 1664525u + 1013904223u;
            const double t = static_cast<double>(i) * 0.0005;
            const float fJitter = static_cast<float>(nNoise >> 24) * 1e-4f;
            values[i] = static_cast<float>(80.0 * std::cos(t) + 0.01 * (i % 977)) + fJitter;
            if (i + 1 < values.size())
                values[i + 1] = static_cast<float>(80.0 * std::sin(t * 1.01)) + fJitter;
        }
        FILE* pFile = std::fopen(m_strTask.c_str(), "wb");
        if (pFile != nullptr)
        {
            std::fwrite(values.data(), sizeof(float), values.size(), pFile);
            std::fclose(pFile);
        }
    }
    ~TaskFixture()
    {
        std::error_code error;
        std::filesystem::remove_all(m_strDir, error);
    }
    const std::string& Task() const { return m_strTask; }
    std::string File(const std::string& strName) const { return m_strDir + "/" + strName; }

private:
    std::string m_strDir;
    std::string m_strTask;
};

inline const TaskFixture& Fixture()
{
    static const TaskFixture fixture;
    return fixture;
}

}  // namespace benchtask
