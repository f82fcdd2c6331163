// The facade's folder registries.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <filesystem>

#include "tests/Tools/settings_fixture.h"

namespace fs = std::filesystem;

namespace
{
using PathRegistryTest = SettingsTest;

// Reads through a const facade, so the helper cannot change the registry. An unknown key gives an
// empty string, which the companion test relies on for "Tesk".
QString Path(const ParamControl& facade, const char* szKey)
{
    return facade.GetPath(QString::fromLatin1(szKey));
}
}  // namespace

TEST_F(PathRegistryTest, TheSystemRegistryHoldsItsKeysAndFolders)
{
    const ParamControl& facade = *m_pFacade;
    std::vector<std::string> keys;
    for (const auto& [strKey, strPath] : facade.m_Paths)
        keys.push_back(strKey.toStdString());
    // The walk order of the map is compared too, so the expected names stand in ascending order. A
    // new system key has to be added here in its sorted place.
    EXPECT_EQ(keys, (std::vector<std::string>{"Config", "Data", "Data/Banner", "Data/Video", "Exe",
                                              "ExeData", "Home", "Temp", "Temp_Task", "Tesk"}));
    EXPECT_EQ(Path(facade, "Exe"), QCoreApplication::applicationDirPath());
    EXPECT_EQ(Path(facade, "ExeData"), ShippedExeData());
    // The task folder lies directly below "Home", not below "Temp".
    EXPECT_EQ(Path(facade, "Temp_Task"), Path(facade, "Home") + "/Temp_Task");
    // The key is the folder's name below "Data": the word occurs twice.
    EXPECT_EQ(Path(facade, "Data/Video"), Path(facade, "Data") + "/Data/Video");
    EXPECT_EQ(Path(facade, "Data/Banner"), Path(facade, "Data") + "/Data/Banner");
    // The data folders follow the organization and application names.
    EXPECT_TRUE(Path(facade, "Data").endsWith("/Halvard/Zeno Studio"));
    EXPECT_TRUE(Path(facade, "Config").endsWith("/Halvard/Zeno Studio"));
    // These folders must already exist on disk once the fixture has set up the facade, so code
    // that writes into them need not create them.
    for (const char* szKey : {"Temp", "Data", "Config", "Data/Video", "Data/Banner", "Temp_Task"})
        EXPECT_TRUE(QFileInfo(Path(facade, szKey)).isDir()) << szKey;
    // Callers append "/name" to these values, so a trailing slash would double the separator. The
    // empty "Tesk" entry passes as well.
    for (const auto& [strKey, strPath] : facade.m_Paths)
        EXPECT_FALSE(strPath.endsWith('/')) << strKey.toStdString();
}

TEST_F(PathRegistryTest, TheUserRegistryStartsAtHome)
{
    const ParamControl& facade = *m_pFacade;
    EXPECT_EQ(facade.m_Dirs.size(), 2u);
    EXPECT_EQ(facade.GetDir("Model"), Path(facade, "Home"));
    // The two registries share the key "Config" but not its value: GetDir gives the home folder,
    // GetPath the application's own folder.
    EXPECT_EQ(facade.GetDir("Config"), Path(facade, "Home"));
}

TEST_F(PathRegistryTest, AbsentKeysReadEmptyAndAddNothing)
{
    // The sizes are taken before the lookups, because a lookup that inserts on a miss, as
    // operator[] of a map does, would show up only as growth.
    const size_t nPaths = m_pFacade->m_Paths.size();
    const size_t nDirs = m_pFacade->m_Dirs.size();
    EXPECT_EQ(m_pFacade->GetPath("No such key"), QString());
    EXPECT_EQ(m_pFacade->GetDir("Auxi"), QString());
    EXPECT_EQ(m_pFacade->m_Paths.size(), nPaths);
    EXPECT_EQ(m_pFacade->m_Dirs.size(), nDirs);
}

TEST_F(PathRegistryTest, TheCompanionIsFoundOnlyWhereItIs)
{
    // No companion is built beside the test program.
    EXPECT_EQ(Path(*m_pFacade, "Tesk"), QString());
    const QString strDir = QString::fromStdString(m_dir.Path());
    EXPECT_EQ(ParamControl::CompanionPath(strDir), QString());
    // This makes "Tesk" itself a directory, so the name existing is not enough for a match.
    fs::create_directories(m_dir.File("Tesk/inside"));
    EXPECT_EQ(ParamControl::CompanionPath(strDir), QString());
    // The directory has to go first, since a regular file of the same name cannot be written over
    // it.
    fs::remove_all(m_dir.File("Tesk"));
    ASSERT_TRUE(WriteWholeFile(m_dir.File("Tesk"), "#!/bin/sh\n"));
    EXPECT_EQ(ParamControl::CompanionPath(strDir), strDir + "/Tesk");
}

TEST_F(PathRegistryTest, SettersTakePathsAndFileUrls)
{
    // The space in the folder name must survive the way into a file URL and back to a local path.
    const QString strTesk = QString::fromStdString(m_dir.File("my tools/Tesk"));
    m_pFacade->setTeskPath(QUrl::fromLocalFile(strTesk).toString());
    EXPECT_EQ(Path(*m_pFacade, "Tesk"), strTesk);
    m_pFacade->setTeskPath(QStringLiteral("/opt/tesk/Tesk"));
    EXPECT_EQ(Path(*m_pFacade, "Tesk"), "/opt/tesk/Tesk");

    // The auxiliary model defaults to the shipped one and is then kept.
    EXPECT_EQ(m_pFacade->GetAuxiPath(), ShippedExeData() + "/standard1.aux");
    // Reading the default also stored it: "Auxi" is absent from a new user registry, so this check
    // has to follow the GetAuxiPath call.
    EXPECT_EQ(m_pFacade->GetDir("Auxi"), ShippedExeData() + "/standard1.aux");
    m_pFacade->setAuxiPath(QStringLiteral("/models/mine.aux"));
    EXPECT_EQ(m_pFacade->GetAuxiPath(), "/models/mine.aux");
    m_pFacade->setAuxiPath(QUrl::fromLocalFile(QStringLiteral("/models/other one.aux")).toString());
    EXPECT_EQ(m_pFacade->GetAuxiPath(), "/models/other one.aux");
}

TEST_F(PathRegistryTest, SetDirTellsTheUser)
{
    m_pFacade->SetDir(QStringLiteral("Scans"), QStringLiteral("/home/me/scans"));
    EXPECT_EQ(m_pFacade->GetDir("Scans"), "/home/me/scans");
    // Exactly one prompt, so neither the setup nor GetDir may leave one of its own in the
    // recorder.
    ASSERT_EQ(m_prompts.prompts.size(), 1u);
    EXPECT_EQ(m_prompts.prompts[0].strText, "Set dir Scans as:/home/me/scans");
    EXPECT_EQ(m_prompts.prompts[0].nLevel, kPromptInfo);
}
