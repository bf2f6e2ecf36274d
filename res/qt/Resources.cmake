# The resources of the Qt build.
#
#   quarn_add_qt_resources(<target>)
#
# Adds the OBJECT library <target> with the icon IDI_MAIN_ICON (128) as Qt resources,
# one file per image under :/icons/128, where the Qt backend's icon loader looks: the
# sizes rendered by quarn_add_icons(), or the scalable artwork alone where they are not
# rendered. The objects register themselves at start-up, so a program links them whole:
#   target_sources(<program or library> INTERFACE $<TARGET_OBJECTS:<target>>)
function(quarn_add_qt_resources target)
    find_package(Qt6 REQUIRED COMPONENTS Core)
    set(qrc "<RCC>\n  <qresource prefix=\"/icons/128\">\n")
    if(QUARN_ICONS_TARGET)
        foreach(size IN LISTS QUARN_ICON_SIZES)
            string(APPEND qrc "    <file alias=\"${size}.png\">${QUARN_ICON_PNG_${size}}</file>\n")
        endforeach()
    else()
        string(APPEND qrc "    <file alias=\"scalable.svg\">${PROJECT_SOURCE_DIR}/res/icons/GetQuarnMusicFile.svg</file>\n")
    endif()
    string(APPEND qrc "  </qresource>\n</RCC>\n")
    file(CONFIGURE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/${target}.qrc" CONTENT "${qrc}")
    # Format 1 records no file times: the icons are rendered at build time, and their
    # times would reach the program.
    qt_add_resources(sources "${CMAKE_CURRENT_BINARY_DIR}/${target}.qrc" OPTIONS --format-version 1)
    add_library(${target} OBJECT ${sources})
    target_link_libraries(${target} PRIVATE Qt6::Core)
    if(QUARN_ICONS_TARGET)
        add_dependencies(${target} ${QUARN_ICONS_TARGET})
    endif()
endfunction()
