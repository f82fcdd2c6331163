// The developer's layer operations on the document's layer models: offsets,
// hatch fills, layer differences and accumulations, contour smoothing and
// thinning, supports grown layer by layer and ordered scan paths. Nothing of
// the studio reaches them; they are slots called by name.
//
// Each works on the layer models present when it starts, so the models it
// appends are never visited again and the slot ends.

#include <algorithm>
#include <ctime>
#include <functional>
#include <iostream>

#include "document/CDataDoc.h"
#include "document/DocCheck.h"
#include "foundation/saturate.h"
#include "geometry/layer/hatch.h"
#include "geometry/path.h"
#include "geometry/scan/scanpathbuilder.h"

namespace
{
// Entries of m_TestParams.
constexpr size_t kOffsetDist = 2;
constexpr size_t kTolerance = 3;  // also written into the new models' names
// The second and third tolerance are read by Optimize_test, where the second also decides which of
// two methods runs.
constexpr size_t kSecondTolerance = 4;
constexpr size_t kThirdTolerance = 5;
// Applied twice in GenSupportByLayer: once for the region the layer below covers, and once more
// for the clearance around the model.
constexpr size_t kSupportGap = 6;
constexpr size_t kSupportGrow = 7;
constexpr size_t kSmoothArea = 10;
constexpr size_t kSmoothWeight = 11;
// Fill uses the line spacing as its inset as well; Fill_1 has the fixed kFill1Inset instead.
constexpr size_t kHatchSpace = 12;
constexpr size_t kHatchPeriod = 13;
// Fill insets for values above zero, Fill_1 for anything but zero, so a negative entry matters to
// Fill_1 alone.
constexpr size_t kHatchInset = 14;
constexpr size_t kOffsetMethod = 15;

// signal_ActionFinish codes of the slots. kFinishLayersChanged makes the
// renderer select the last layer model and switch the 2D view on.
constexpr int kFinishOffset = 1048576;
constexpr int kFinishLayersChanged = 131072;
constexpr int kFinishDiffDown = 4194304;
constexpr int kFinishSmooth = 3145728;
constexpr int kFinishOptimize = 2097152;
constexpr int kFinishScanPath = kFinishTaskSaved;

// The hatch lines' offset and a hatch's minimum length, mm.
constexpr double kHatchLineOffset = 0.01;
// Fill_1 insets by this much before it hatches, mm.
constexpr double kFill1Inset = -0.2;
// AddHatchPaths links segments closer than this many line spacings.
constexpr double kHatchLinkFactor = 5.0;
// The smoothing area entry is in mm^2; Smooth takes units^2.
constexpr double kSmoothAreaScale = 1000.0 * 1000.0;

// Seam rules of the scan path by "Profile Start".
constexpr int kProfileStartRules[] = {1, 5, 9, 16, 32};
// Has to match the number of entries in kProfileStartRules, since it is the bound that is checked
// before indexing.
constexpr int kProfileStartCount = 5;
constexpr int kJointCrossBit = CScanPathBuilder::kJointCross;
constexpr int kSupportFirstBit = CScanPathBuilder::kSupportFirst;
// "Joint Size" is a percentage of the profile width.
constexpr double kPercent = 100.0;
// The lead of a joint: five profile widths.
constexpr double kProfileLengthWidths = 5.0;
// Scan path lengths are whole units of a thousandth of a millimetre, so 0.5 mm is 500.
constexpr double kUnitsPerMm = 1000.0;

// std::clock counts processor time by the standard, so the printed figures may differ from the
// time that passed on the wall.
double Seconds(std::clock_t start)
{
    return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

// Results start from a layer that already has its height, so a step that yields no contours still
// leaves a layer at the right place.
CLayer EmptyLayerAt(double dHeight)
{
    CLayer layer;
    layer.m_dHeight = dHeight;
    return layer;
}
}  // namespace

static QString ToleranceText(const CDataDoc& doc)
{
    return QString::number(doc.m_TestParams[kTolerance], 'g', 6);
}

// --- Frames ----------------------------------------------------------------------------

void CDataDoc::ChangeTestModels(int nFinish, const char* szName,
                                const std::function<void(CLayers&)>& change)
{
    // Without layer models the slot ends silently, and no finish signal is sent either.
    if (m_LayerModels.empty())
        return;
    // The renderer's pending calls may point into the layers changed here.
    FlushRenderCalls();
    for (LayerModelEntity& model : m_LayerModels)
    {
        const std::clock_t start = std::clock();
        change(model.layers);
        std::cout << "   *** " << szName << " layers used time: " << Seconds(start) << " s"
                  << std::endl;
        // The contours have changed, so the box is computed anew before the renderer gets the
        // layers again.
        model.layers.CalcBoundBox(true);
        // The model keeps its ID, so its old render data is dropped first and built again from the
        // changed layers. The two queued calls arrive in this order.
        emit signal_DeleteGLData({model.layers.m_nEntityID}, QString());
        emit signal_AddLayerToGL(&model.layers);
    }
    emit signal_ActionFinish(nFinish, 0);
}

void CDataDoc::MakeTestModels(int nFinish, const QString& strSuffix,
                              const std::function<void(CLayers&, CLayers&)>& build)
{
    if (m_LayerModels.empty())
        return;
    FlushRenderCalls();
    // The models appended here are not visited again.
    const size_t nModels = m_LayerModels.size();
    // This iterator is kept while entries are appended and erased behind it, so m_LayerModels must
    // be a container that leaves other iterators valid, as std::list does.
    auto source = m_LayerModels.begin();
    for (size_t i = 0; i < nModels; ++i, ++source)
    {
        // The entry is created in the list before it is filled, so the pointer sent to the
        // renderer below is the address at which the layers stay.
        m_LayerModels.emplace_back();
        auto model = std::prev(m_LayerModels.end());
        model->layers.m_nEntityID = NewEntityID();
        model->layers.m_Box = _BoundBox3<_Point3<double>>();
        model->property.type = EntityType::LayersEntity;
        model->property.filePath = source->property.filePath;
        model->property.name = source->property.name + strSuffix;
        build(source->layers, model->layers);
        // The view places layers by their box.
        model->layers.CalcBoundBox(true);
        // A build that produced no geometry leaves no model behind: the new entry is removed again
        // without having been announced. The source model is untouched.
        if (model->layers.m_Box.IsEmpty())
            m_LayerModels.erase(model);
        else
            emit signal_AddLayerToGL(&model->layers);
    }
    // Sent once after the last model, even if each of the new models was dropped.
    emit signal_ActionFinish(nFinish, 0);
}

// --- Changes in place ---------------------------------------------------------------------

void CDataDoc::Offset()
{
    // The parameters are read once up front, so each layer of each model is treated with the same
    // values.
    const double dDist = m_TestParams[kOffsetDist];
    const double dTolerance = m_TestParams[kTolerance];
    ChangeTestModels(kFinishOffset, "Offset",
                     [&](CLayers& layers)
                     {
                         // In place the result must be cleaned first: the
                         // offset is made from the layer before it is replaced.
                         for (CLayer& layer : layers)
                             layer.Offset(layer, dDist, true, dTolerance);
                     });
}

void CDataDoc::Fill()
{
    const double dSpace = m_TestParams[kHatchSpace];
    // The fraction is cut off, not rounded: 3.9 gives a period of 3.
    const int nPeriod = TruncToInt32(m_TestParams[kHatchPeriod]);
    const double dTolerance = m_TestParams[kTolerance];
    const bool bInset = m_TestParams[kHatchInset] > 0;
    ChangeTestModels(kFinishLayersChanged, "Fill",
                     [&](CLayers& layers)
                     {
                         for (CLayer& layer : layers)
                         {
                             // The inset goes to a layer of its own, so the original contours stay
                             // and the hatch paths are added beside them.
                             CLayer inset;
                             if (bInset)
                                 layer.Offset(inset, -dSpace, false, dTolerance);
                             CHatchLines lines;
                             // The lines are made from the inset region if there is one, but the
                             // paths end up in the original layer.
                             lines.Build(bInset ? inset : layer, dSpace, kHatchLineOffset);
                             // With a spacing of 0.5 mm, segments up to 5 * 0.5 = 2.5 mm apart may
                             // be linked.
                             layer.AddHatchPaths(lines, dSpace, kHatchLinkFactor * dSpace, nPeriod);
                             std::cout << "Fill layer:" << layer.m_dHeight << std::endl;
                         }
                     });
}

void CDataDoc::Fill_1()
{
    // Differs from Fill in building a CHatch, which turns its lines straight into contours,
    // without the linking distance and period that Fill passes on.
    const double dSpace = m_TestParams[kHatchSpace];
    const double dTolerance = m_TestParams[kTolerance];
    const bool bInset = m_TestParams[kHatchInset] != 0;
    ChangeTestModels(kFinishLayersChanged, "Fill_1",
                     [&](CLayers& layers)
                     {
                         for (CLayer& layer : layers)
                         {
                             CLayer inset;
                             if (bInset)
                                 layer.Offset(inset, kFill1Inset, false, dTolerance);
                             CHatch hatch;
                             // The hatch is complete before ToContours writes to the layer, which
                             // matters when there is no inset and the layer is its own source.
                             hatch.Build(bInset ? inset : layer, dSpace, kHatchLineOffset);
                             hatch.ToContours(layer);
                             std::cout << "Fill layer:" << layer.m_dHeight << std::endl;
                         }
                     });
}

// --- New layer models ------------------------------------------------------------------------

void CDataDoc::Offset_test()
{
    const double dDist = m_TestParams[kOffsetDist];
    const double dTolerance = m_TestParams[kTolerance];
    // Adding 0.5 before cutting off rounds to the nearest method, so an entry of 0.9999 still
    // selects 1.
    const int nMethod = TruncToInt32(m_TestParams[kOffsetMethod] + 0.5);
    MakeTestModels(kFinishOffset, " - Offset_test1",
                   [&](CLayers& source, CLayers& out)
                   {
                       for (CLayer& layer : source)
                       {
                           // A method other than 0, 1 or 2 leaves this layer without contours, yet
                           // it is stored, so the new model has as many layers as the source.
                           CLayer result = EmptyLayerAt(layer.m_dHeight);
                           if (nMethod == 0)
                               layer.Offset(result, dDist, false, dTolerance);
                           else if (nMethod == 1)
                               layer.ClipperOffset(result, dDist, false, dTolerance);
                           else if (nMethod == 2)
                               layer.OffsetImpl(result, dDist, false, dTolerance);
                           out.push_back(std::move(result));
                       }
                   });
}

// Each new layer is what the source layer has beyond the offset contours of the layer before it.
// Since just source layers are read, the results do not depend on each other, unlike in
// Accum_Down.
void CDataDoc::Diff_Down()
{
    const double dDist = m_TestParams[kOffsetDist];
    const double dTolerance = m_TestParams[kTolerance];
    MakeTestModels(kFinishDiffDown, " - Diff_Down" + ToleranceText(*this),
                   [&](CLayers& source, CLayers& out)
                   {
                       for (size_t i = 0; i < source.size(); ++i)
                       {
                           // Stays empty for the first layer, which therefore has nothing
                           // subtracted from it.
                           CLayer below;
                           if (i > 0)
                               source[i - 1].Offset(below, dDist, false, dTolerance);
                           CLayer result = EmptyLayerAt(source[i].m_dHeight);
                           CLayer::Boolean(result, source[i], below, kBooleanDifference,
                                           kFillPositive);
                           out.push_back(std::move(result));
                       }
                   });
}

void CDataDoc::Accum_Down()
{
    const double dDist = m_TestParams[kOffsetDist];
    const double dTolerance = m_TestParams[kTolerance];
    // The same name as Diff_Down's.
    MakeTestModels(kFinishLayersChanged, " - Diff_Down" + ToleranceText(*this),
                   [&](CLayers& source, CLayers& out)
                   {
                       // An empty layer to start from, so that out.back() is valid in the first
                       // round. It stays in the result as its first layer.
                       out.emplace_back();
                       // Runs from the last layer to the first and appends as it goes, so the new
                       // model lists its layers in the reverse order of the source.
                       for (auto it = source.rbegin(); it != source.rend(); ++it)
                       {
                           CLayer grown;
                           // Each source layer is offset once, by itself. The regions gathered so
                           // far are joined in unchanged, so they do not grow again with each
                           // step.
                           it->Offset(grown, dDist, false, dTolerance);
                           CLayer result = EmptyLayerAt(it->m_dHeight);
                           // out.back() is the result of the previous round, which already holds
                           // the offset regions of the layers handled before it.
                           CLayer::Boolean(result, grown, out.back(), kBooleanUnion, kFillPositive);
                           // Set again after the union, so the layer has its source's height
                           // whatever the Boolean wrote there.
                           result.m_dHeight = it->m_dHeight;
                           out.push_back(std::move(result));
                       }
                   });
}

// Copies every layer of the source (height, contours, topology) and changes
// each contour of the copy.
static void CopyContoursWith(const CLayers& source, CLayers& out,
                             const std::function<void(CContour&)>& change)
{
    for (const CLayer& layer : source)
    {
        out.push_back(layer);
        // Runs over the copy just appended, so the change does not reach the source layers.
        for (CContour& contour : out.back().m_Contours)
            change(contour);
    }
}

void CDataDoc::Smooth()
{
    // With 1000 units to the millimetre, an entry of 0.01 mm^2 becomes 10000 units^2. The
    // truncation makes it a whole number, and anything below one unit^2 becomes 0.
    const double dArea =
        static_cast<double>(TruncToInt64(m_TestParams[kSmoothArea] * kSmoothAreaScale));
    const double dWeight = m_TestParams[kSmoothWeight];
    MakeTestModels(
        kFinishSmooth, " - Smooth_" + ToleranceText(*this),
        [&](CLayers& source, CLayers& out)
        { CopyContoursWith(source, out, [&](CContour& c) { c.Smooth(dArea, dWeight); }); });
}

void CDataDoc::Optimize_test()
{
    const double dFirst = m_TestParams[kTolerance];
    const double dSecond = m_TestParams[kSecondTolerance];
    const SimplifyTolerance tolerance = {dFirst, dSecond, m_TestParams[kThirdTolerance]};
    MakeTestModels(kFinishOptimize, " - Reduce_" + ToleranceText(*this),
                   [&](CLayers& source, CLayers& out)
                   {
                       CopyContoursWith(source, out,
                                        [&](CContour& c)
                                        {
                                            // A first tolerance at or above the second asks for
                                            // the simpler method: 0.05 and 0.02 run Optimize with
                                            // 0.05, while 0.01 and 0.02 run Simplify with all
                                            // three values. Equal values run Optimize.
                                            if (dFirst >= dSecond)
                                                c.Optimize(dFirst);
                                            else
                                                c.Simplify(tolerance);
                                        });
                   });
}

void CDataDoc::GenSupportByLayer()
{
    const double dGap = m_TestParams[kSupportGap];
    const double dGrow = m_TestParams[kSupportGrow];
    const double dTolerance = m_TestParams[kTolerance];
    MakeTestModels(kFinishLayersChanged, " - Support",
                   [&](CLayers& source, CLayers& out)
                   {
                       // Working stacks: a is the source offset by the gap, b is a offset by the
                       // gap again, c holds the parts that need support, and d is c offset by
                       // dGrow.
                       CLayers a, b, c, d;
                       source.Offset(&a, dGap, false, dTolerance);
                       // Offsetting a second time puts b at about twice the gap from the model: a
                       // gap of 0.5 mm gives roughly 1 mm.
                       a.Offset(&b, dGap, false, dTolerance);
                       // What each layer has beyond the grown layer below it.
                       c.AccumulateLayers(source, a, kBooleanDifference, kFillPositive, 1, 0, true);
                       c.Offset(&d, dGrow, false, dTolerance);
                       // From the top down, each layer keeps what the new layer above it
                       // and its own region leave beyond the wider offset.
                       const CLayers* const stacks[] = {&out, &b};
                       // The four arrays are read in parallel, one column per step. The first step
                       // joins the new layer above (shift 1 in out), the second subtracts b at the
                       // same layer (shift 0). Layer i becomes d[i] joined with out[i + 1], less
                       // b[i].
                       const int types[] = {kBooleanUnion, kBooleanDifference};
                       const int fills[] = {kFillPositive, kFillPositive};
                       const int shifts[] = {1, 0};
                       // out is both the target and the first operand, which is how a region found
                       // high up carries on through the layers beneath it.
                       d.PropagateRegions(out, 2, stacks, types, fills, shifts, false);
                   });
}

void CDataDoc::ScanPath_backup()
{
    if (m_LayerModels.empty())
        return;
    CParamTree& general = GeneralConfig();
    int nProfileStart = general.GetIntValue("Profile Start", 0);
    const int nJointSize = general.GetIntValue("Joint Size", 0);
    const double dProfileWidth = general.GetDoubleValue("Profile Width", 0.5);
    const int nJointCross = general.GetIntValue("Joint Cross", 0);
    // This check keeps the table lookup below in range; any other setting falls back to the first
    // rule.
    if (!DOC_CHECK(nProfileStart >= 0 && nProfileStart < kProfileStartCount,
                   "nProfileStart>=0 && nProfileStart<5"))
        nProfileStart = 0;
    const int nRule = kProfileStartRules[nProfileStart];
    // A width of 0.5 mm and a joint size of 50 percent give 0.5 * 1000 / 100 * 50 = 250 units. The
    // default size of 0 gives no length.
    const int64_t nJointLength =
        TruncToInt64(dProfileWidth * kUnitsPerMm / kPercent * static_cast<double>(nJointSize));
    // Five widths: 0.5 mm gives 2500 units.
    const int64_t nProfileLength = TruncToInt64(kUnitsPerMm * dProfileWidth * kProfileLengthWidths);
    // The seam rule and the switches share one number. The cross bit is set or cleared explicitly,
    // so the setting decides it and not the rule, and the support bit is set either way.
    const int nFlags = nJointCross != 0 ? (nRule | kJointCrossBit | kSupportFirstBit)
                                        : ((nRule & ~kJointCrossBit) | kSupportFirstBit);
    MakeTestModels(kFinishScanPath, " - ScanPath",
                   [&](CLayers& source, CLayers& out)
                   {
                       // End position and seam points are handed from layer to layer, so a layer
                       // starts where the one before it stopped. They are declared inside the
                       // callback, so each model begins afresh at the origin.
                       ClipperLib::IntPoint end{0, 0};
                       std::vector<ClipperLib::IntPoint> seams;
                       for (const CLayer& layer : source)
                       {
                           // A new builder per layer, so that nothing but the two values handed
                           // over explicitly carries on. Its fields have to be filled before
                           // BuildFromTopology runs.
                           CScanPathBuilder builder;
                           builder.m_Layer = layer;
                           builder.m_CurPos = end;
                           builder.m_RefPoints = seams;
                           builder.m_nFlags = nFlags;
                           builder.m_nJointGap = nJointLength;
                           builder.m_nJointExtend = nProfileLength;
                           builder.BuildFromTopology();
                           end = builder.m_CurPos;
                           // Can be moved out because the builder ends with this round. The next
                           // layer gets the points as its reference points.
                           seams = std::move(builder.m_SeamPoints);
                           out.push_back(std::move(builder.m_PathLayer));
                       }
                   });
}

void CDataDoc::SaveCLI() {}
