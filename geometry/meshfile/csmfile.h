#pragma once

// CSM mesh files (suffix .zmf): each vertex once, in order of first use, and
// the facets as triangle strips over edge neighbours (CMesh::SaveCsm,
// CMesh::LoadCsm).

#include <cstddef>

#include "geometry/meshfile/meshfilecodes.h"

// Header block of a "CSM5.0" file; older versions have an 80-byte block.
constexpr size_t CSMHEADER_SIZE = 4096;
constexpr size_t kCsmOldHeaderSize = 80;

constexpr char kCsmFloatHeader[] = "Solid mesh -- CSM5.0 float coordinate <<*****>>";
constexpr char kCsmGridHeader[] = "Solid mesh -- CSM5.0 Compressed data  <<*****>>";
