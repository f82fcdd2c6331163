#pragma once

// One material library: an ordered list of materials with their print sets,
// the current selection inside it (material, printer type, nozzle, layer
// thickness, quality), the choices each level of that selection offers, and
// 45 editor rows that show the basic values of the current material and the
// print-set values of the current selection. Libraries are filled from and
// written to ".fmd" material files, one material per line.
//
// Selection is a cascade from the top down: selecting on one level resets
// every level below it and recomputes the choices of the next one. The print
// sets of the current material that fit the selection are the current print
// sets; edits of rows 9 and above go into all of them at once.
//
// The lock of a material is an editing guard against slips, not protection:
// its digest is stored readable in the material file (the format requires
// it), so whoever holds the file holds the digest. The library never traces
// or logs a digest.
//
// Every trace line goes to standard output, is flushed at once and begins
// with the reporting operation's name and "() ". Only the GUI thread uses a
// library; nothing is locked.

#include <QObject>
#include <QString>
#include <QVector>
#include <cstdint>
#include <list>
#include <random>
#include <vector>

#include "Tools/PrintMaterial.h"

// One element of the library.
struct MatEntry
{
    bool bVendor = false;  // from a vendor file: left out of user exports
    CPrintMaterial material;
};

// One editor row.
struct MatParamItem
{
    int nID = -1;  // row number, equal to the row's index
    // Group of like rows: 4 temperatures, 5 speeds, 6 accelerations, 7
    // diameters and widths, 2 density, shrinkage, tolerance and radius, 1
    // percentages, counts, angles and lengths, -1 unused rows; 0 marks a row
    // that removeCompletedItems removes.
    int nKind = 0;
    // Bit 0: the shown value holds for the whole selection; bit 1: read-only.
    int nState = 1;
    double fValue = 0;
    QString strName = QStringLiteral("undefined Item");
    QString strUnit = QStringLiteral("mm");
    double fMin = -2147483648.0;
    double fMax = -2147483648.0;
    // Four further numbers per row for a view; nothing in the system reads
    // them.
    double fExtra1 = 0;
    double fExtra2 = 0;
    double fExtra3 = 0;
    double fExtra4 = 0;
};

// One material as a list shows it.
struct MatListRecord
{
    QString strName;  // read as Latin-1
    QString strManu;  // read as Latin-1
    bool bCurrent = false;
    int nID = 0;
};

class Materials : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString curMaterial READ curMaterial NOTIFY curMaterialChanged)
    Q_PROPERTY(QString curMatName READ curMatName)
    Q_PROPERTY(QString curManu READ curManu)
    Q_PROPERTY(QString curPrinter READ curPrinter NOTIFY curPrinterChanged)
    Q_PROPERTY(QString curNozzle READ curNozzle NOTIFY curNozzleChanged)
    Q_PROPERTY(QString curLayerThick READ curLayerThick NOTIFY curLayerThickChanged)
    Q_PROPERTY(QString curQuality READ curQuality NOTIFY curQualityChanged)
    Q_PROPERTY(int curSetNumber READ curSetNumber)
    Q_PROPERTY(int bMatLocked READ bMatLocked NOTIFY bMatLockedChanged)
    Q_PROPERTY(QString availNewSet READ availNewSet)
    Q_PROPERTY(int curMatID READ curMatID WRITE modifyMatID NOTIFY curMatIDChanged)
    Q_PROPERTY(int curLanguage READ curLanguage WRITE setCurLanguage)

public:
    // Builds the 45 rows and sets the data path; creates the application
    // data folder when it is missing. Construct it after the organization and
    // application names are set, and after TLanguage (its texts translate).
    explicit Materials(QObject* parent = nullptr);
    // Releases everything; nothing is written to disk.
    ~Materials() override;
    Materials(const Materials&) = delete;
    Materials& operator=(const Materials&) = delete;

    // The selection texts (Latin-1 names in curMaterial, UTF-8 in the other
    // two; numbers with two decimals).
    QString curMaterial() const;
    QString curMatName() const;
    QString curManu() const;
    QString curPrinter() const;
    QString curNozzle() const;
    QString curLayerThick() const;
    QString curQuality() const;
    int curSetNumber() const { return static_cast<int>(m_CurSets.size()); }
    int bMatLocked() const { return m_bMatLocked ? 1 : 0; }
    // The choices for a new print set at the deepest selected level, joined
    // by "|" with a blank in place of the last one. Reading it recomputes the
    // unused list of that level, which copyCurSets then indexes.
    QString availNewSet();
    int curMatID() const { return m_nCurMatID; }
    // Gives the current, unlocked material a new ID: value is 0 or the
    // negated ID. Refused (traced, nothing changed) for a locked material, a
    // positive value, a manufacturer code above 3 or an ID another entry has.
    void modifyMatID(int value);
    int curLanguage() const { return m_nCurLanguage; }
    void setCurLanguage(int nIdx);

    const QVector<MatParamItem>& items() const { return m_Items; }
    // Replaces a row; false for an index outside the rows or a row of the
    // same kind and name as item.
    bool setItemAt(int index, const MatParamItem& item);
    // The current material, or null when no entry has the current ID.
    CPrintMaterial* GetCurMaterial();
    QVector<MatListRecord> GetMaterialList() const;
    // True when two entries share an ID; traces the first such entry.
    bool IsHaveSameID() const;
    // Seeds the generator that draws the IDs of copied materials.
    void SeedIdGenerator(uint32_t nSeed) { m_IdRng.seed(nSeed); }

signals:
    void preItemAppended();
    void postItemAppended();
    void preItemRemoved(int nIndex);
    void postItemRemoved();
    void matChanged();
    void basicInfoChanged();
    void printSetsChanged();
    void printerChanged();
    void nozzleChanged();
    void layerThickChanged();
    void qualityChanged();
    void curMaterialChanged(QString mat);
    void curPrinterChanged(QString mat);
    void curNozzleChanged(QString mat);
    void curLayerThickChanged(QString mat);
    void curQualityChanged(QString mat);
    void addSetPromptChanged(QString mat);
    void removeSetPromptChanged(QString mat);
    void bMatLockedChanged(int block);
    void curMatIDChanged(int nID);

public slots:
    void appendItem();
    void removeCompletedItems();
    // Merges the materials of a file into the library; new entries get the
    // vendor flag. A line that does not decode to a material is dropped and
    // changes nothing; the result is the number of such lines (blank lines
    // hold no material and are not counted). A file that cannot be opened
    // imports nothing. Ends by selecting the current material again.
    int importMaterials(QString fileName, bool bVendor);
    // Writes the materials, without the vendor entries when bNoVendor is set.
    // The file is replaced only when it was written whole; false (after a
    // trace) when anything failed, and the old file stays. An empty library
    // leaves the file untouched and counts as done.
    bool exportMaterials(QString fileName, bool bNoVendor);
    // The same on the library's own data folder (m_strDataPath).
    int importVendorMaterials();
    int importUserMaterials();
    bool exportUserMaterials();
    bool isFileExist(QString path);
    void selectMaterial(int nID);
    void addCopyMaterial(int nID);
    void removeMaterial(int nID);
    void selectPrinter(int typeID);
    void selectNozzle(float nozzleDia);
    void selectLayerThick(float layerThick);
    void selectQuality(int quality);
    void setParameter(int nID, double value);
    // 0 done, -1 no current material, -2 wrong digest.
    int setMatNameAndManu(QString name, QString manu, QString pwMD5);
    int removeCurSets();
    int copyCurSets(int index);

public:
    // State, read directly by the settings facade and its print-set match;
    // change it only through the operations above.
    std::vector<int> m_PrinterTypes;   // printer types of the current material, ascending
    std::vector<float> m_Nozzles;      // nozzles of the current printer type, ascending
    std::vector<float> m_LayerThicks;  // thicknesses of the current printer type and nozzle
    std::vector<int> m_Qualities;      // qualities of the current type, nozzle and thickness
    QVector<MatParamItem> m_Items;     // the editor rows
    int m_nCurLanguage = 0;
    std::list<MatEntry> m_MatList;  // in load order; new entries go to the end
    bool m_bMatLocked = true;
    int m_nCurMatID = -1;            // -1: none
    int m_nCurPrinter = -1000;       // -1000: none
    float m_fCurNozzle = -1.0f;      // negative: none
    float m_fCurLayerThick = -1.0f;  // negative: none
    int m_nCurQuality = -1;          // negative: none
    std::vector<int> m_UnusedPrinterType;
    std::vector<double> m_UnusedNozzle;
    std::vector<double> m_UnusedLayerThick;
    std::vector<int> m_UnusedQuality;
    // The print sets of the current material that fit the selection. They
    // live in the material's print-set list; every change of that list or of
    // the current material ends in selectQuality, which rebuilds them.
    std::vector<PrintSet*> m_CurSets;
    QString m_strDataPath;  // the library's own data folder

private:
    enum class Level
    {
        Printer,
        Nozzle,
        LayerThick,
        Quality
    };

    // The first entry with the ID, or null.
    MatEntry* FindEntry(int nID);
    const MatEntry* FindEntry(int nID) const;
    Level SelectedLevel() const;
    void SetMaterialOnly(int nID);
    void UpdateBasicRows();
    void UpdateSetRows();
    void UpdatePrinterTypes();
    void UpdateNozzles();
    void UpdateLayerThicks();
    void UpdateQualities();
    void OutputCurrentSelects();
    void SaveBasicInfo(int nRow, double value);
    void SaveSetInfo(int nRow, double value);
    void CopyMaterial(const CPrintMaterial& source, CPrintMaterial& copy) const;
    bool IsIdTakenByOther(int32_t nID, const MatEntry* pSelf) const;

    std::mt19937 m_IdRng;
};
