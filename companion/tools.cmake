# The companion's message table and application paths (static library
# companiontools): what the agent, the legacy panels and the studio's
# translation table share. The table is the resource ":/language/local_en.json"
# and, joined with the studio's messages, is shipped as Lang/local_en.json
# beside every program (hv_ship_lang).
add_library(companiontools STATIC
    ${CMAKE_CURRENT_LIST_DIR}/cappaths.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cappaths.h
    ${CMAKE_CURRENT_LIST_DIR}/ctools.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ctools.h
    ${CMAKE_CURRENT_LIST_DIR}/language.qrc
)
set_target_properties(companiontools PROPERTIES AUTOMOC ON AUTORCC ON)
target_include_directories(companiontools PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(companiontools
    PUBLIC hvcore Qt5::Core Qt5::Network
    PRIVATE hv_warnings)

set(HV_LANG_EN_COMPANION ${CMAKE_CURRENT_LIST_DIR}/language/local_en.json CACHE INTERNAL
    "The companion's English message table")
# The studio sits in the same folder and so reads the same file: what is
# shipped is this table joined with the studio's own (data/CMakeLists.txt,
# target hv_lang).
set(HV_LANG_EN ${CMAKE_BINARY_DIR}/data/LangStage/local_en.json CACHE INTERNAL
    "The English translation file shipped beside the programs")

# Puts Lang/local_en.json beside the executable of target (the shipped
# translation file TLanguage reads). Executables of one folder share one copy.
function(hv_ship_lang target)
    get_target_property(_dir ${target} RUNTIME_OUTPUT_DIRECTORY)
    if(NOT _dir)
        get_target_property(_dir ${target} BINARY_DIR)
    endif()
    string(MAKE_C_IDENTIFIER "hv_lang_${_dir}" _copy_target)
    if(NOT TARGET ${_copy_target})
        add_custom_command(OUTPUT ${_dir}/Lang/local_en.json
            COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}/Lang
            COMMAND ${CMAKE_COMMAND} -E copy ${HV_LANG_EN} ${_dir}/Lang/local_en.json
            DEPENDS ${HV_LANG_EN}
            COMMENT "Shipping Lang/local_en.json to ${_dir}")
        add_custom_target(${_copy_target} DEPENDS ${_dir}/Lang/local_en.json)
        add_dependencies(${_copy_target} hv_lang)
    endif()
    add_dependencies(${target} ${_copy_target})
endfunction()
