#pragma once

// The result codes of the mesh's file members (CMesh::LoadStl, SaveCsm,
// LoadMsh, ...): what a caller of a load or a save compares with, without
// the layouts of the formats (geometry/meshfile/stlfile.h, csmfile.h,
// mshfile.h).

// Result codes of the STL readers and the writer.
constexpr int kStlOk = 0;
constexpr int kStlCannotOpen = -1;  // also the writer's code for any failure
constexpr int kStlNoFacet = -1;     // read, but no facet was left
constexpr int kStlNoHeader = -2;    // the 80-byte header cannot be read
constexpr int kStlNoCount = -3;     // the facet count cannot be read
constexpr int kStlBadLength = -4;   // length does not fit the count, or a record is cut
constexpr int kStlStopped = -5;     // the load was stopped (status bit or stop flag)

// Result codes of CMesh::LoadCsm; the writer returns 0 or kCsmCannotOpen.
constexpr int kCsmOk = 0;
constexpr int kCsmCannotOpen = -1;  // also: no facet was read; the writer: any failure
constexpr int kCsmNoFacet = -1;
constexpr int kCsmEmptyFile = -2;      // nothing can be read from the start
constexpr int kCsmNoVersion = -3;      // none of "CSM3.0", "CSM4.0", "CSM5.0"
constexpr int kCsmNoHeaderBlock = -4;  // the 4096-byte block of "CSM5.0" is cut
constexpr int kCsmNoOrigin = -5;       // origin and scale cannot be read
constexpr int kCsmNoVertexCount = -6;  // the vertex count cannot be read
constexpr int kCsmInvalidData = -7;    // bad count, reference, coordinate or a cut record

// Result codes of CMesh::LoadMsh and CMesh::SaveMsh.
constexpr int kMshOk = 0;
constexpr int kMshFailed = -1;      // cannot open or write, bad or cut data, no facet
constexpr int kMshBadVersion = -2;  // the file's version is not 100
