#pragma once

// STL files: binary and text reading, binary writing (CMesh::LoadStl,
// CMesh::LoadBinaryStl, CMesh::LoadAsciiStl, CMesh::SaveBinaryStl).

#include <string>

#include "geometry/meshfile/meshfilecodes.h"

// The binary STL header the writer puts in front: this text, then zeros.
constexpr char kStlHeaderText[] = "3D Solids";
constexpr int kStlHeaderSize = 80;
constexpr int kStlRecordSize = 50;

// Whether a file looks like a text STL: the second half of its first 512
// bytes holds at most two bytes that are 0 or at least 128. A file that
// cannot be opened, or is not a regular file, counts as binary.
bool IsTextStl(const std::u16string& strPath);
