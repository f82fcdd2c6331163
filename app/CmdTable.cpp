// The command table: every command word with its slot, in word order.

#include "app/CmdProcessor.h"

#include "foundation/assertreport.h"

namespace
{
// One row of the table. The slot is a pointer to a member function, so it needs a CmdProcessor
// object to be called on.
struct CmdEntry
{
    const char* szWord;
    CmdProcessor::CmdSlot pSlot;
};

// Kept in ascending word order so the list sent to QML is the table's.
const CmdEntry kCmdTable[] = {
    {"addsubcfg", &CmdProcessor::AddSubConfig},
    {"addsubmodel", &CmdProcessor::AddSubModel},
    {"autonormal", &CmdProcessor::AutoFixNormal},
    {"auxi", &CmdProcessor::OpenAuxi},
    {"cancel", &CmdProcessor::CancelOp},
    {"cfglink", &CmdProcessor::ConfigLink},
    {"clearfolder", &CmdProcessor::ClearFolder},
    {"clearp", &CmdProcessor::ClearPrompt},
    {"clearsup", &CmdProcessor::ClearSupport},
    {"clip", &CmdProcessor::Clip},
    {"copy", &CmdProcessor::CopyModel},
    {"decomp", &CmdProcessor::DecomposeModel},
    {"del", &CmdProcessor::DeleteModel},
    {"delall", &CmdProcessor::DeleteAllModel},
    {"delsubcfg", &CmdProcessor::DelSubConfig},
    {"delsubmodel", &CmdProcessor::DelSubModel},
    {"exit", &CmdProcessor::ExitApp},
    {"exitsup", &CmdProcessor::ExitSup},
    {"fix", &CmdProcessor::FixNormal},
    {"fmdd", &CmdProcessor::UserFmdD},
    {"fmds", &CmdProcessor::UserFmdS},
    {"hide", &CmdProcessor::HideGroup},
    {"info", &CmdProcessor::EntityInfo},
    {"layout", &CmdProcessor::AutoPlace},
    {"loadcali", &CmdProcessor::LoadCali},
    {"machine", &CmdProcessor::SetMachine},
    {"merge", &CmdProcessor::MergeModel},
    {"mirror", &CmdProcessor::Mirror},
    {"modelinfo", &CmdProcessor::ModelInfo},
    {"move", &CmdProcessor::Move},
    {"move2", &CmdProcessor::MoveC2},
    {"move2plat", &CmdProcessor::Move2Plat},
    {"movemin2", &CmdProcessor::MoveMin2},
    {"open", &CmdProcessor::OpenFile},
    {"parentid", &CmdProcessor::SetParentID},
    {"pathcolor", &CmdProcessor::PathColor},
    {"pause", &CmdProcessor::Pause},
    {"pick", &CmdProcessor::PickThing},
    {"preview", &CmdProcessor::Preview},
    {"print", &CmdProcessor::Print},
    {"repaint", &CmdProcessor::Repaint},
    {"resetmodel", &CmdProcessor::ResetModel},
    {"reverse", &CmdProcessor::ReverseSurf},
    {"rotate", &CmdProcessor::Rotate},
    {"save", &CmdProcessor::SaveFile},
    {"savetask", &CmdProcessor::SaveTask},
    {"scale", &CmdProcessor::Scale},
    {"scale2", &CmdProcessor::Scale2},
    {"scaleall2", &CmdProcessor::ScaleAll2},
    {"sel", &CmdProcessor::SelectModels},
    {"selall", &CmdProcessor::SelectAllModel},
    {"serv_getprinter", &CmdProcessor::Server_Getprinters},
    {"serv_print", &CmdProcessor::Server_Print},
    {"serv_setcurdev", &CmdProcessor::Server_SetCurDevice},
    {"setflag", &CmdProcessor::SetGroupFlagBit},
    {"setsubtype", &CmdProcessor::SetSubModelTypeFlag},
    {"showplane", &CmdProcessor::ShowPlane},
    {"slice", &CmdProcessor::Slice},
    {"subcfgrange", &CmdProcessor::SubConfigRange},
    {"support", &CmdProcessor::SupportDesign},
    {"surface", &CmdProcessor::Surface},
    {"tesk", &CmdProcessor::Tesk},
    {"tesk_print", &CmdProcessor::Tesk_Print},
    {"test", &CmdProcessor::Test},
    {"togglesup", &CmdProcessor::ToggleSupEnable},
    {"ui", &CmdProcessor::UICmd},
    {"undo", &CmdProcessor::Undo},
    {"view", &CmdProcessor::View},
};
}  // namespace

// The values are bit masks: entity (3) is mesh (1) and layers (2) together, and all has every bit
// of a positive int set. SetFlagBit looks its target up here after lowercasing by SetGroupFlagBit,
// so the keys must stay lowercase.
const std::map<QString, int> CmdProcessor::s_TypeWordMap = {
    {"all", 2147483647}, {"entity", 3}, {"mesh", 1},    {"layers", 2},    {"plat", 4}, {"axis", 8},
    {"sup", 256},        {"top", 2048}, {"body", 1024}, {"suspend", 512}, {"sub", 16},
};

// SupportDesign copies this set into m_SupEditCmds. The spellings must match those in kCmdTable,
// and exitsup has to stay in it along with clearsup, as these are the words that end the mode.
const std::set<QString> CmdProcessor::s_SupEditCmdSet = {
    "modelinfo", "view", "clip", "setflag", "togglesup", "clearsup", "exitsup",
};

// Lists words by hand, apart from kCmdTable, so a word added to the table does not appear here by
// itself. Words that add or remove entities, such as open, copy and del, are left out.
const std::set<QString>& CmdProcessor::BuildSafeCmds()
{
    // A local static is built once, on the first call, and lives until the program ends, so the
    // returned reference stays valid.
    static const std::set<QString> s_words = {
        // transforms and placement: the build works on copies
        "move",
        "move2",
        "movemin2",
        "move2plat",
        "rotate",
        "scale",
        "scale2",
        "scaleall2",
        "mirror",
        "resetmodel",
        "undo",
        "layout",
        // view, display and pick
        "view",
        "clip",
        "hide",
        "setflag",
        "sel",
        "selall",
        "pick",
        "pathcolor",
        "showplane",
        // information and the rest that changes no entity list
        "modelinfo",
        "info",
        "cancel",
        "repaint",
        "clearp",
        "ui",
        "test",
        "tesk",
        "print",
        "serv_getprinter",
        "serv_setcurdev",
        "exit",
    };
    return s_words;
}

void CmdProcessor::InitCmdMap()
{
    // The map is filled once. If execution goes on after a failed assertion, the return still
    // keeps a second call from sending the list again.
    HV_ASSERT(m_CmdSignalMap.empty());
    if (!m_CmdSignalMap.empty())
        return;
    QString strList;
    // One pass fills both the lookup map and the list, so they hold the same words. A word entered
    // twice would break that: emplace keeps the first slot, while the list would show the word
    // twice.
    for (const CmdEntry& entry : kCmdTable)
    {
        m_CmdSignalMap.emplace(QString::fromLatin1(entry.szWord), entry.pSlot);
        strList += QString::fromLatin1(entry.szWord) + ';';
    }
    // Each word was followed by a semicolon, so the last one is cut: "undo;view;" becomes
    // "undo;view".
    strList.chop(1);
    // Qt does not replay signals, so a receiver must be connected before this method runs to get
    // the list.
    emit cmdList(strList);
}
