#pragma once

// STL files: binary and text reading, binary writing (CMesh::LoadStl,
// CMesh::LoadBinaryStl, CMesh::LoadAsciiStl, CMesh::SaveBinaryStl).

#include <string>

// Result codes of the STL readers and the writer.
constexpr int kStlOk = 0;
constexpr int kStlCannotOpen = -1;  // also the writer's code for any failure
constexpr int kStlNoFacet = -1;     // read, but no facet was left
constexpr int kStlNoHeader = -2;    // the 80-byte header cannot be read
constexpr int kStlNoCount = -3;     // the facet count cannot be read
constexpr int kStlBadLength = -4;   // length does not fit the count, or a record is cut
constexpr int kStlStopped = -5;     // the load was stopped through the status bit

// The binary STL header the writer puts in front: this text, then zeros.
constexpr char kStlHeaderText[] = "3D Solids";
constexpr int kStlHeaderSize = 80;
constexpr int kStlRecordSize = 50;

// Whether a file looks like a text STL: the second half of its first 512
// bytes holds at most two bytes that are 0 or at least 128. A file that
// cannot be opened counts as binary.
bool IsTextStl(const std::u16string& strPath);
