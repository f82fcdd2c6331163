#include "render/ShaderData.h"

#include <atomic>
#include <iostream>

#include "foundation/assertreport.h"

namespace
{
std::atomic<int> s_nLiveRecords{0};
}

ShaderData::ShaderData(int nID) : nEntityID(nID)
{
    ++s_nLiveRecords;
}

ShaderData::~ShaderData()
{
    // The renderer takes the GPU objects before a record goes; one left here
    // cannot be released without the window's context and is lost.
    HV_ASSERT(vao == nullptr && !vbo.isCreated());
    const int nCount = --s_nLiveRecords;
    std::cout << "ShaderData destruct. Count:" << nCount << std::endl;
}

int ShaderData::LiveCount()
{
    return s_nLiveRecords;
}

size_t ShaderData::PendingBytes() const
{
    size_t nBytes = 0;
    if (pendingMesh)
        nBytes += pendingMesh->capacity() * sizeof(MeshVertex);
    if (pendingPath)
        nBytes += pendingPath->capacity() * sizeof(PathVertex);
    return nBytes;
}
