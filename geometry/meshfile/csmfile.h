#pragma once

// CSM mesh files (suffix .zmf): each vertex once, in order of first use, and
// the facets as triangle strips over edge neighbours (CMesh::SaveCsm,
// CMesh::LoadCsm).

#include <cstddef>

// Header block of a "CSM5.0" file; older versions have an 80-byte block.
constexpr size_t CSMHEADER_SIZE = 4096;
constexpr size_t kCsmOldHeaderSize = 80;

constexpr char kCsmFloatHeader[] = "Solid mesh -- CSM5.0 float coordinate <<*****>>";
constexpr char kCsmGridHeader[] = "Solid mesh -- CSM5.0 Compressed data  <<*****>>";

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
