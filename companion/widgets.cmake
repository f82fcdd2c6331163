# The legacy widget panels (static library companionwidgets): items, dialogs
# and editors (Qt Widgets) over the printer connection, with the message table
# of companiontools (tools.cmake).
find_package(Qt5 5.15 REQUIRED COMPONENTS Widgets)

add_library(companionwidgets STATIC
    ${CMAKE_CURRENT_LIST_DIR}/baseitem.cpp
    ${CMAKE_CURRENT_LIST_DIR}/baseitem.h
    ${CMAKE_CURRENT_LIST_DIR}/calidialogs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/calidialogs.h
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
