// The settings facade's print-set matching: the print set of the chosen
// material for the configured printer, nozzle and layer at "Normal" quality
// is written into the general configuration.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>

#include "Tools/SettingsSeams.h"
#include "Tools/paramcontrol.h"
#include "engine/nozzletext.h"
#include "foundation/assertreport.h"

namespace
{
constexpr const char* kMatchedPrintSet = "Matched Print Set";
constexpr const char* kMatIDs = "Mat ID";
constexpr const char* kMatTemp = "Mat Temp";
constexpr const char* kPlatformTemp = "Platform Temp";
constexpr const char* kPrintSpeed = "Print Speed";
constexpr const char* kNormalQuality = "Normal";
constexpr const char* kUnknownMaterial = "Unknow material";

// The filament diameter the print sets are tuned for, mm; a configuration's
// "Mat Dia" scales the raft's extrusion by the ratio of the cross sections.
constexpr double kTunedFilamentDia = 1.7;
// The joint size every matched configuration gets.
constexpr int32_t kMatchedJointSize = 80;
// A double-nozzle machine bonds the support of the second nozzle fully.
constexpr int32_t kDoubleNozzleSupportBond = 100;
// Infill jerks at this share of the infill speed.
constexpr double kJerkSpeedShare = 0.6;
// The raft's upper layers run this much faster than its base.
constexpr double kRaftSpeedFactor = 2.5;

// A print set's float as the decimal it was written as: 0.4f becomes 0.4, not
// 0.4000000059604645, which the parameter panels would show.
double Decimal(float fValue)
{
    if (!std::isfinite(fValue))
        return static_cast<double>(fValue);
    char text[32];
    const std::to_chars_result written = std::to_chars(std::begin(text), std::end(text), fValue);
    double dValue = static_cast<double>(fValue);
    if (written.ec == std::errc())
        std::from_chars(text, written.ptr, dValue);
    return dValue;
}

// The raft base extrudes more the thinner the raft is, so its lines still
// reach the platform.
double RaftBaseFactor(double dRaftThick)
{
    if (dRaftThick > 0.51)
        return 1.6;
    if (dRaftThick > 0.41)
        return 2.0;
    if (dRaftThick > 0.31)
        return 2.5;
    if (dRaftThick > 0.26)
        return 3.0;
    return 3.5;
}

// The index of an integer or floating set member holds a value.
bool HasMemberValueAt(const ParamItem* pMember, size_t nIndex)
{
    if (!pMember)
        return false;
    if (pMember->Type == ParamType::Int)
        return nIndex < pMember->nValues.size();
    if (pMember->Type == ParamType::Float)
        return nIndex < pMember->fValues.size();
    return false;
}

void SetMemberValueAt(ParamItem& member, size_t nIndex, int32_t nValue)
{
    if (member.Type == ParamType::Int)
        member.nValues[nIndex] = nValue;
    else
        member.fValues[nIndex] = nValue;
}

// The material the configuration's extruder chose: its entry in the material
// set, or false when the choice lies outside the set.
bool ChosenMaterial(CParamTree& config, const char* szChoice, const ParamItem* pIDs, size_t& nIndex,
                    std::string& strName)
{
    const int32_t nChoice = config.GetIntValue(szChoice, 0);
    strName = config.GetStrValue(szChoice, kUnknownMaterial);
    if (!pIDs || nChoice < 0 || static_cast<size_t>(nChoice) >= pIDs->nValues.size())
        return false;
    nIndex = static_cast<size_t>(nChoice);
    return true;
}
}  // namespace

bool ParamControl::isDoubleNozzle()
{
    CParamTree& general = m_CfgManager.GetGeneralConfig();
    return general.GetIntValue("Extruder 1", 0) != 0 && general.GetIntValue("Extruder 2", 0) != 0;
}

bool ParamControl::isHighFlow()
{
    return m_CfgManager.GetGeneralConfig().GetIntValue("High Flow", 0) != 0;
}

void ParamControl::UpdateMachineKind()
{
    // A configuration without sections (the program's default could not be
    // read, which the start reported) holds nothing to match, nor a machine
    // kind to ask about.
    bool bMatched = false;
    if (!m_CfgManager.GetGeneralConfig().m_Root.empty())
    {
        Materials& lib = isHighFlow()       ? m_MatHighFlow
                         : isDoubleNozzle() ? m_MatDouble
                                            : m_MatSingle;
        bMatched = MatchPrintSet(lib, m_CfgManager.GetGeneralConfig());
    }
    m_nMatchParam = bMatched ? 1 : 0;
    emit matchParamChanged(m_nMatchParam);
}

void ParamControl::UpdateMachineKindIfGeneral()
{
    if (m_CfgManager.IsCurGeneralConfig())
        UpdateMachineKind();
}

bool ParamControl::MatchPrintSet(Materials& lib, CParamTree& config)
{
    // Nothing to match into.
    if (config.m_Root.empty())
        return false;
    config.SetIntValue(kMatchedPrintSet, 0);

    // The material: extruder 1's, or extruder 2's when extruder 1 is off.
    // Extruder 1's choice must lie in the set even then.
    const ParamItem* pIDs = config.FindItem(kMatIDs);
    if (pIDs && pIDs->Type != ParamType::Int)
        pIDs = nullptr;  // holds no identifiers
    size_t nIndex = 0;
    std::string strName;
    if (!ChosenMaterial(config, "E1 Mat", pIDs, nIndex, strName))
        return false;
    if (config.GetIntValue("Extruder 1", 0) == 0)
    {
        const bool bE2Enable = config.GetIntValue("Extruder 2", 0) != 0;
        if (!bE2Enable)
            HvReportAssertion(
                "bE2Enable && \"E1 / E2 all are disable, can't find material to match "
                "parameters\"",
                __FILE__, __LINE__);
        if (!ChosenMaterial(config, "E2 Mat", pIDs, nIndex, strName))
            return false;
    }
    const int32_t nMatID = pIDs->nValues[nIndex];

    lib.selectMaterial(nMatID);
    CPrintMaterial* pMaterial = lib.GetCurMaterial();
    if (!pMaterial || pMaterial->m_nMatID != nMatID)
        return false;

    const int32_t nModel = config.GetIntValue("Model ID", -1);
    lib.selectPrinter(nModel);

    // Extruder 1's nozzle, whichever extruder's material is matched. A text
    // that names no nozzle matches no print set.
    const std::string strDia = config.GetStrValue("E1 Dia", "0.0mm");
    double dNozzle = 0.0;
    ParseNozzleText(strDia, dNozzle);
    const auto fNozzle = static_cast<float>(dNozzle);
    lib.selectNozzle(fNozzle);

    const double dThick = config.GetDoubleValue("Slice Thick", 0.2);
    const auto fThick = static_cast<float>(dThick);
    lib.selectLayerThick(fThick);

    const int32_t nQuality = GetQualityIndex(kNormalQuality);
    if (nQuality < 0)
        return false;
    lib.selectQuality(nQuality);
    const size_t nSet = lib.m_CurSets.size();
    if (!(nSet < 2))
        HvReportAssertion("nSet<2", __FILE__, __LINE__);

    const PrintSet* pSet = pMaterial->FindPrintSet(nModel, fNozzle, fThick, nQuality);
    if (!pSet)
        pSet = pMaterial->FindPrintSet(-1, fNozzle, fThick, nQuality);
    if (!pSet)
        return false;

    // The material's temperatures go into its own entry of the material set;
    // a configuration without them, or without a value there, is no match.
    ParamItem* pMatTemp = config.FindItem(kMatTemp);
    ParamItem* pPlatformTemp = config.FindItem(kPlatformTemp);
    if (!HasMemberValueAt(pMatTemp, nIndex) || !HasMemberValueAt(pPlatformTemp, nIndex))
        return false;

    ParamItem* speedItem = config.FindItem(kPrintSpeed);
    if (!speedItem)
    {
        HvReportAssertion("speedItem", __FILE__, __LINE__);
        return false;
    }
    const auto itNormal =
        std::find(speedItem->strValues.begin(), speedItem->strValues.end(), kNormalQuality);
    if (itNormal == speedItem->strValues.end())
        return false;
    speedItem->SetInt(static_cast<int32_t>(itNormal - speedItem->strValues.begin()));

    // 0 or a value that is no diameter would make the raft's flow infinite.
    double dFilament = config.GetDoubleValue("Mat Dia", kTunedFilamentDia);
    if (!(std::isfinite(dFilament) && dFilament > 0.0))
    {
        PushSettingsPrompt(QStringLiteral("Mat Dia %1 is no filament diameter, %2 is used")
                               .arg(dFilament)
                               .arg(kTunedFilamentDia),
                           kPromptWarning);
        dFilament = kTunedFilamentDia;
    }
    const double dRatio = (kTunedFilamentDia * kTunedFilamentDia) / (dFilament * dFilament);

    const double dContourWidth = Decimal(pSet->fLineWidth[0]);
    const double dInfillWidth = Decimal(pSet->fLineWidth[1]);
    const double dSupportWidth = Decimal(pSet->fLineWidth[2]);
    const double dContourSpeed = Decimal(pSet->fSpeed[0]);
    const double dInfillSpeed = Decimal(pSet->fSpeed[1]);
    const double dSupportSpeed = Decimal(pSet->fSpeed[2]);
    const double dRaftSpeed = Decimal(pSet->fRaftSpeed);
    const double dOverlap = Decimal(pSet->fOverlap);
    const double dRaftThick = Decimal(pSet->fRaftThick);

    config.SetDoubleValue("Profile Width", dContourWidth);
    config.SetDoubleValue("Inner Profile Width", dContourWidth);
    config.SetDoubleValue("Top Width", dInfillWidth);
    config.SetDoubleValue("Infill Width", dInfillWidth);
    config.SetDoubleValue("Bottom Width", dInfillWidth * Decimal(pSet->fBottomWidth));
    config.SetDoubleValue("Support Width", dSupportWidth);
    config.SetDoubleValue("Profile Speed", dContourSpeed);
    config.SetDoubleValue("Inner Profile Speed", dInfillSpeed);
    config.SetDoubleValue("Infill Speed", dInfillSpeed);
    config.SetDoubleValue("Top Speed", dInfillSpeed);
    config.SetDoubleValue("Bottom Speed", dInfillSpeed);
    config.SetDoubleValue("Support Speed", dSupportSpeed);
    config.SetDoubleValue("Support Hatch Speed", dSupportSpeed);
    config.SetDoubleValue("Jerk Hatch Speed", dInfillSpeed * kJerkSpeedShare);
    config.SetDoubleValue("Raft Base Speed", dRaftSpeed);
    config.SetDoubleValue("Raft Speed", dRaftSpeed * kRaftSpeedFactor);
    config.SetDoubleValue("Jump Speed", Decimal(pSet->fJumpSpeed));
    // At the matched material's entry, which need not be the one the
    // material set shows.
    SetMemberValueAt(*pMatTemp, nIndex, pSet->nNozzleTemp);
    SetMemberValueAt(*pPlatformTemp, nIndex, pSet->nPlatformTemp);
    config.SetIntValue("Profile Temp Tune", pSet->nTempBias[0]);
    config.SetIntValue("Hatch Temp Tune", pSet->nTempBias[1]);
    config.SetIntValue("Support Temp Tune", pSet->nTempBias[2]);
    config.SetIntValue("Raft Temp Tune", pSet->nRaftTemp - pSet->nNozzleTemp);
    config.SetDoubleValue("Retract Length", pSet->nWithdraw);
    config.SetIntValue("Support Bond", pSet->nPeelRatio);
    config.SetDoubleValue("Bottom Extrude", Decimal(pSet->fBottomFeed));
    config.SetIntValue("Joint Size", kMatchedJointSize);
    config.SetDoubleValue("Profile Overlap", dOverlap);
    config.SetDoubleValue("Bottom Overlap", dOverlap);
    config.SetDoubleValue("Raft Thick", dRaftThick);
    config.SetDoubleValue("Raft Width", Decimal(pSet->fRaftWidth));
    config.SetDoubleValue("Raft Base Extrude", RaftBaseFactor(dRaftThick) * dRatio);
    config.SetDoubleValue("Raft Extrude", dRatio);
    if (isDoubleNozzle())
    {
        config.SetDoubleValue("Bottom Width", dInfillWidth);
        config.SetDoubleValue("Bottom Extrude", config.GetDoubleValue("Top Extrude", 1.0));
        config.SetIntValue("Support Bond", kDoubleNozzleSupportBond);
    }
    config.SetIntValue(kMatchedPrintSet, 1);

    PushSettingsPrompt(
        QStringLiteral(
            "Set matched parameter: Material:%1(%5), Printer:%2, Dia:%3, Layer:%4, Speed: Normal")
            .arg(QString::fromStdString(strName), QString::number(nModel),
                 QString::fromStdString(strDia), QString::number(dThick), QString::number(nMatID)),
        kPromptInfo);
    return true;
}
