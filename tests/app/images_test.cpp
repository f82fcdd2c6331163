// The window's pictures: every name the window's tables and files use, and
// every picture of the header parameters, is a PNG in the resources with
// opaque and transparent pixels (flat shapes on a transparent ground).

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QVariantMap>

#include "Tools/paramcontrol.h"
#include "tests/app/app_fixture.h"

namespace
{
testing::AssertionResult IsOurPicture(const QString& strName)
{
    const QString strPath = QStringLiteral(":/res/image/") + strName;
    const QImage image(strPath, "PNG");
    if (image.isNull())
        return testing::AssertionFailure() << strPath.toStdString() << " is no PNG";
    bool bOpaque = false;
    bool bClear = false;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
        {
            const int nAlpha = qAlpha(argb.pixel(x, y));
            bOpaque = bOpaque || nAlpha == 255;
            bClear = bClear || nAlpha == 0;
        }
    if (!bOpaque || !bClear)
        return testing::AssertionFailure()
               << strName.toStdString() << ": opaque " << bOpaque << ", transparent " << bClear;
    return testing::AssertionSuccess();
}

// The names the window's files use: literal picture paths and the "img"
// fields of their tables.
QSet<QString> NamesInTheQml()
{
    QSet<QString> names;
    const QRegularExpression literal(QStringLiteral("qrc:///res/image/([A-Za-z0-9_/]+\\.png)"));
    const QRegularExpression field(QStringLiteral("\"img\": \"([A-Za-z0-9_/]+\\.png)\""));
    QDirIterator it(QStringLiteral(":/src"), {QStringLiteral("*.qml")}, QDir::Files);
    while (it.hasNext())
    {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString strText = QString::fromUtf8(file.readAll());
        for (const QRegularExpression& re : {literal, field})
        {
            auto match = re.globalMatch(strText);
            while (match.hasNext())
                names.insert(match.next().captured(1));
        }
    }
    return names;
}
}  // namespace

TEST(AppImages, EveryNamedPictureIsOurs)
{
    // The tool bar, its panels, the top bar, the header, the panels of the
    // model list, parameters, supports, print and account, the messages,
    // the program and the printer families.
    const char* const kNames[] = {
        "fold",          "unfold",        "load",          "slice",         "preview",
        "print",         "move",          "rotate",        "scale",         "flip",
        "autoplace",     "view",          "display",       "clip",          "fix",
        "merge",         "supports_edit", "undo",          "reset",         "zplat",
        "orient",        "link",          "unlink",        "free_view",     "view_top",
        "view_bottom",   "view_left",     "view_right",    "view_front",    "view_back",
        "solid",         "solid_vir",     "group",         "triangle",      "transparent",
        "Account_main",  "help",          "skin",          "feedback",      "setting",
        "device",        "material",      "nozzle",        "thickness",     "usb",
        "wifi",          "show",          "hide",          "remove",        "savemodel",
        "download",      "upload",        "msg_info",      "app",           "printer/10102",
        "printer/10105", "printer/10110", "printer/10111", "printer/10112", "printer/10113",
        "printer/10114", "printer/10115", "printer/10116", "printer/10117", "printer/10118"};
    for (const char* szName : kNames)
        EXPECT_TRUE(IsOurPicture(QString::fromLatin1(szName) + ".png"));
}

TEST(AppImages, EveryPictureTheQmlNamesIsOurs)
{
    const QSet<QString> names = NamesInTheQml();
    EXPECT_GE(names.size(), 30) << "the tables were read";
    for (const QString& strName : names)
        EXPECT_TRUE(IsOurPicture(strName));
}

// The pictures the web client names for its own entries: the banner shown
// when the service's news cannot be fetched and the help page's G-code
// tutorial. Full pictures, not icons: opaque, of their size, and not of one
// colour.
TEST(AppImages, TheWebClientsOwnPicturesAreInTheResources)
{
    const struct
    {
        const char* szPath;
        QSize size;
    } kPictures[] = {{"qrc:///res/image/banner_default.png", QSize(960, 360)},
                     {"qrc:///res/image/help_doc.png", QSize(200, 160)}};
    for (const auto& picture : kPictures)
    {
        const QString strPath =
            QStringLiteral(":") + QUrl(QString::fromLatin1(picture.szPath)).path();
        ASSERT_TRUE(QFile::exists(strPath)) << picture.szPath;
        const QImage image(strPath, "PNG");
        ASSERT_FALSE(image.isNull()) << picture.szPath;
        EXPECT_EQ(image.size(), picture.size) << picture.szPath;
        QSet<QRgb> colours;
        const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < rgb.height(); y += 4)
            for (int x = 0; x < rgb.width(); x += 4)
                colours.insert(rgb.pixel(x, y));
        EXPECT_GT(colours.size(), 20) << picture.szPath;
        EXPECT_EQ(qAlpha(image.pixel(image.width() / 2, image.height() / 2)), 255)
            << picture.szPath;
    }
}

// The header list of the started core (the hidden window and its binder).
class AppHeaderImages : public AppTest
{
};

TEST_F(AppHeaderImages, EveryHeaderPictureIsOurs)
{
    const QVariantList params = m_pFacade->getHeaderParamListWithOnlinePrinters();
    ASSERT_FALSE(params.isEmpty());
    QSet<QString> names = {QStringLiteral("usb"), QStringLiteral("wifi")};
    for (const QVariant& param : params)
    {
        const QVariantMap map = param.toMap();
        names.insert(map.value(QStringLiteral("prefix")).toString());
        for (const QVariant& entry : map.value(QStringLiteral("stringList")).toList())
        {
            const QString strImg = entry.toMap().value(QStringLiteral("img")).toString();
            if (!strImg.isEmpty())
                names.insert(strImg);
        }
    }
    for (const QString& strName : names)
        EXPECT_TRUE(IsOurPicture(strName + ".png")) << strName.toStdString();
}
