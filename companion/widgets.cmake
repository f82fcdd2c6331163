# The legacy widget panels (static library companionwidgets): items, dialogs
# and editors (Qt Widgets) over the printer connection, with the message table
# of companiontools (tools.cmake).
find_package(Qt5 5.15 REQUIRED COMPONENTS Widgets)

add_library(companionwidgets STATIC
    ${CMAKE_CURRENT_LIST_DIR}/baseitem.cpp
    ${CMAKE_CURRENT_LIST_DIR}/baseitem.h
    ${CMAKE_CURRENT_LIST_DIR}/calidialogs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/calidialogs.h
    ${CMAKE_CURRENT_LIST_DIR}/commandlines.cpp
    ${CMAKE_CURRENT_LIST_DIR}/commandlines.h
    ${CMAKE_CURRENT_LIST_DIR}/devicereservation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/devicereservation.h
    ${CMAKE_CURRENT_LIST_DIR}/execitem.cpp
    ${CMAKE_CURRENT_LIST_DIR}/execitem.h
    ${CMAKE_CURRENT_LIST_DIR}/filedialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/filedialog.h
    ${CMAKE_CURRENT_LIST_DIR}/levelcalidialog.ui
    ${CMAKE_CURRENT_LIST_DIR}/nozzleheightdialog.ui
    ${CMAKE_CURRENT_LIST_DIR}/paramitems.cpp
    ${CMAKE_CURRENT_LIST_DIR}/paramitems.h
    ${CMAKE_CURRENT_LIST_DIR}/tabdialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tabdialog.h
    ${CMAKE_CURRENT_LIST_DIR}/widgetlog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/widgetlog.h
)
set_target_properties(companionwidgets PROPERTIES AUTOMOC ON AUTOUIC ON)
target_include_directories(companionwidgets PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(companionwidgets
    PUBLIC companiontools hvcomm Qt5::Widgets
    PRIVATE hv_warnings)

# The widget dialog's files beside the executable of target: its default
# settings "tesk.cfg" and the printer panel's layout "devtab.cfg".
set(HV_WIDGET_FILES ${CMAKE_CURRENT_LIST_DIR}/tesk.cfg ${CMAKE_CURRENT_LIST_DIR}/devtab.cfg
    CACHE INTERNAL "The widget dialog's files shipped beside the programs")
function(hv_ship_widget_files target)
    get_target_property(_dir ${target} RUNTIME_OUTPUT_DIRECTORY)
    if(NOT _dir)
        get_target_property(_dir ${target} BINARY_DIR)
    endif()
    string(MAKE_C_IDENTIFIER "hv_widgetfiles_${_dir}" _copy_target)
    if(NOT TARGET ${_copy_target})
        add_custom_command(OUTPUT ${_dir}/tesk.cfg ${_dir}/devtab.cfg
            COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
            COMMAND ${CMAKE_COMMAND} -E copy ${HV_WIDGET_FILES} ${_dir}
            DEPENDS ${HV_WIDGET_FILES}
            COMMENT "Shipping tesk.cfg and devtab.cfg to ${_dir}")
        add_custom_target(${_copy_target} DEPENDS ${_dir}/tesk.cfg ${_dir}/devtab.cfg)
    endif()
    add_dependencies(${target} ${_copy_target})
endfunction()
