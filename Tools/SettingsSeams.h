#pragma once

// What the settings services need of the application shell, the document and
// the 3D view, as four small interfaces. The settings services sit below those
// subsystems, so they cannot call them directly: the application hub installs
// its objects here when it starts, and tests install recording fakes.
//
// Until an interface is installed a stand-in answers: prompts and user
// interface commands are printed on standard output; the document, renderer
// and printer calls report the missing object as a broken invariant and
// answer empty.
//
// The seams are installed on the GUI thread before any worker starts and are
// read without a lock.

#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <vector>

#include "foundation/ColorDef.h"
#include "foundation/paramtree.h"

// Prompt levels of the operate log.
constexpr int kPromptInfo = 0;
constexpr int kPromptError = 2;
constexpr int kPromptWarning = 3;

// The hub's prompts and user interface commands.
class IPromptSink
{
public:
    virtual ~IPromptSink() = default;
    // A line for the operate log of the main window, with its level.
    virtual void PushPrompt(QString strPrompt, int nLevel) = 0;
    // A short command text for the QML root ("paramtree update", ...).
    virtual void UICmd(QString strCmd) = 0;
};

// The current document.
class IDocumentSeam
{
public:
    virtual ~IDocumentSeam() = default;
    // The build progress, 0 to 1.
    virtual double BuildProgress() = 0;
    // Height in mm of a layer (numbered from 1) of a layer-model entity;
    // -2147483648.0 for entities without layers.
    virtual double GetLayerHeight(int nEntityID, int nLayer) = 0;
    // The entity's own configuration tree, refilled from the general one
    // when it is empty.
    virtual CParamTree& GetMatchedPrintSet(int nEntityID) = 0;
    // A height-range sub-configuration of the entity, refilled from the
    // entity's configuration when it is empty.
    virtual CParamTree& GetSubPrintSet(int nEntityID, int nIdx) = 0;
};

// The current renderer.
class IRendererSeam
{
public:
    virtual ~IRendererSeam() = default;
    // The shown layers, indices from 0.
    virtual void SetLayerRange(int nFirst, int nLast) = 0;
    // Asks the renderer's window to repaint.
    virtual void Repaint() = 0;
    virtual int EditMode() = 0;
    virtual bool GetEntitiesBox(int nMask, float fMin[3], float fMax[3], bool bSelected,
                                bool bVisible) = 0;
    virtual std::vector<int> GetEntityIDs(int nMask, bool bSelected) = 0;
    // The JSON text of the layer path preview's colour scheme.
    virtual void LoadPathColorScheme(QString strScheme) = 0;
    virtual void SetEntityTypeColor(int nEntityID, int nType, std::vector<ColorRGBA> colors) = 0;
};

// The printers the companion program reported, kept by the command processor.
class IPrinterSource
{
public:
    virtual ~IPrinterSource() = default;
    virtual QVariantList GetPrinterList() = 0;
    virtual QVariantMap GetCurPrinterInfo() = 0;
    // True when a printer of the list has the serial number; it becomes the
    // current one.
    virtual bool SetCurPrinter(QString strSN) = 0;
};

// The installed seams. Each accessor gives the installed object or its
// stand-in.
class SettingsSeams
{
public:
    // Null where nothing is installed.
    IPromptSink* pPrompts = nullptr;
    IDocumentSeam* pDocument = nullptr;
    IRendererSeam* pRenderer = nullptr;
    IPrinterSource* pPrinters = nullptr;

    // The process-wide seams.
    static SettingsSeams& Instance();

    IPromptSink& Prompts() const;
    IDocumentSeam& Document() const;
    IRendererSeam& Renderer() const;
    IPrinterSource& Printers() const;
};

// Shorthands for the process-wide prompt sink.
void PushSettingsPrompt(const QString& strPrompt, int nLevel);
void PushSettingsUICmd(const QString& strCmd);
