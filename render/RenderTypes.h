#pragma once

// The small vocabulary the renderer shares with its callers: paint modes,
// bit operations, the bits of a render record's kind and state, and the id
// ranges of the scene's entities.

#include <cstdint>

// The mode of a paint pass. Anything but Paint_Normal draws into an
// off-screen buffer on white: the pick modes encode ids in the colours,
// Paint_Shaded lights every mesh in its main colour on both faces.
enum PaintMode : int
{
    Paint_Normal = 0,
    Pick_Entity = 1,
    Pick_Surface = 2,
    Pick_Facet = 3,
    Pick_OppositeSurf = 4,
    Paint_Shaded = 5,
    Pick_Axis = 6,
};

// 0 clears a bit, 2 flips it, any other value sets it.
enum BitOperate : int
{
    Bit_Clear = 0,
    Bit_Set = 1,
    Bit_Flip = 2,
};

// Bit numbers of a render record's kind (typeFlag). A type mask of the
// commands is the sum of 1 << bit; a record matches a mask when they share
// a bit.
enum TypeBit : int
{
    T_Mesh = 0,
    T_Layers = 1,
    T_Plat = 2,
    T_Axis = 3,
    T_Sub = 4,      // a part of a model: support, sub-model
    T_Outline = 6,  // the surface outline record nested in a mesh record
    T_Sup = 8,      // surface support
    T_Suspend = 9,  // edge and point supports
    T_Body = 10,    // support body
    T_Top = 11,     // support top
    T_Plane = 12,
    T_PathMesh = 13,  // layer or task data drawn as tubes
};

// Type masks of the commands.
constexpr int kMaskMesh = 1;
constexpr int kMaskLayers = 2;
constexpr int kMaskEntity = 3;
constexpr int kMaskPlat = 4;
constexpr int kMaskAxis = 8;
constexpr int kMaskSub = 16;
constexpr int kMaskAll = 2147483647;

// Bit numbers of a render record's state (stateFlag).
enum StateBit : int
{
    S_Selected = 0,
    S_GroupColor = 1,
    S_Hidden = 2,  // also hides every record below it in the parent chain
    S_Transparent = 3,
    S_Wire = 4,  // an extra line pass over the fill
    S_Highlight = 5,
};
constexpr int kRecordBits = 32;

// Entity ids of the scene.
constexpr int kFirstPlatformID = 100;
constexpr int ID_PLAT_WALL = 102;
constexpr int kLastPlatformID = 199;
constexpr int kFirstAxisID = 200;
constexpr int kLastAxisID = 299;
constexpr int kFirstPlaneID = 300;
constexpr int kLastPlaneID = 999;
constexpr int kFirstUserID = 1000;
// User entities up to this id are selected when they arrive; support meshes
// carry ids far above it.
constexpr int kLastSelectableID = 65534;
constexpr int ENTITYID_AUXI = 2097151;

inline bool IsEntity(int nEntityID)
{
    return nEntityID >= kFirstUserID;
}
