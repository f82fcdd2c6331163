// Turns the readable JSON source of a vendor material library (an array of
// material objects) into its ".fmd" file: one material per line, its JSON
// text as the program writes it, in lower-case hexadecimal.
//
//   hv_make_fmd SOURCE.json OUTPUT.fmd
//
// Every material is read with the program's own reader, so a source whose
// material or print set the program would drop fails the build instead.

#include <cjson/cJSON.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "Tools/PrintMaterial.h"
#include "foundation/cfutility.h"
#include "foundation/safefile.h"

namespace
{
int Fail(const std::string& strSource, const std::string& strWhy)
{
    std::cerr << strSource << ": " << strWhy << std::endl;
    return 1;
}

size_t CountArray(const cJSON* object, const char* szName)
{
    const cJSON* array = cJSON_GetObjectItem(object, szName);
    return cJSON_IsArray(array) ? static_cast<size_t>(cJSON_GetArraySize(array)) : 0;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: hv_make_fmd SOURCE.json OUTPUT.fmd" << std::endl;
        return 2;
    }
    const std::string strSource = argv[1];
    std::ifstream input(strSource, std::ios::binary);
    std::stringstream text;
    text << input.rdbuf();
    if (!input)
        return Fail(strSource, "cannot be read");

    const std::string strText = text.str();
    const std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(
        cJSON_ParseWithLength(strText.data(), strText.size()), &cJSON_Delete);
    if (!cJSON_IsArray(root.get()))
        return Fail(strSource, "is not a JSON array of materials");

    std::string strOutput;
    std::set<int32_t> ids;
    int nIndex = 0;
    for (const cJSON* element = root->child; element; element = element->next, ++nIndex)
    {
        const std::string strWhere = "material " + std::to_string(nIndex);
        char* szElement = cJSON_PrintUnformatted(element);
        if (!szElement)
            return Fail(strSource, strWhere + " cannot be printed");
        const std::string strMaterial = szElement;
        cJSON_free(szElement);

        CPrintMaterial material;
        if (material.ReadMaterialJson(strMaterial) != 1)
            return Fail(strSource, strWhere + " is not a complete material");
        if (material.GetPrintSetList().size() != CountArray(element, "group"))
            return Fail(strSource, strWhere + " has a print set that is not allowed or repeated");
        if (!ids.insert(material.m_nMatID).second)
            return Fail(strSource,
                        strWhere + " repeats the ID " + std::to_string(material.m_nMatID));

        std::string strJson;
        if (material.WriteMaterialJson(strJson) != 0)
            return Fail(strSource, strWhere + " cannot be written");
        strOutput += HexEncode(strJson);
        strOutput += '\n';
    }

    SafeFileWriter writer{std::string(argv[2])};
    if (!writer.Write(strOutput) || !writer.Commit())
        return Fail(argv[2], "cannot be written");
    return 0;
}
