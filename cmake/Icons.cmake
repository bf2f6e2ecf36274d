# Renders the application icon from the SVG artwork in res/icons at build time.
#
#   quarn_add_icons(<target> [WITH_ICO] [OUTPUT_DIR <dir>])
#
# Adds the custom target <target> (built by ALL) that produces, below <dir>
# (default ${CMAKE_BINARY_DIR}/icons):
#   hicolor/<N>x<N>/apps/GetQuarnMusicFile.png   N = 16 24 32 48 64 128 256
#   GetQuarnMusicFile.ico                        WITH_ICO: the Windows icon group, 13 images:
#       48 32 24 16 px at 4 bpp, the same at 8 bpp, 256 px as PNG,
#       then 48 32 24 16 px at 32 bpp with alpha
#
# and sets in the caller's scope (the same values are properties of <target>,
# for directories that do not see the variables: get_target_property(v <target> QUARN_ICON_ICO)):
#   QUARN_ICONS_TARGET        <target>
#   QUARN_ICON_DIR            <dir>
#   QUARN_ICON_ICO            <dir>/GetQuarnMusicFile.ico (empty without WITH_ICO)
#   QUARN_ICON_HICOLOR_DIR    <dir>/hicolor, laid out like share/icons/hicolor
#   QUARN_ICON_SVG            the scalable artwork (a source file)
#   QUARN_ICON_SIZES          16;24;32;48;64;128;256
#   QUARN_ICON_PNGS           every hicolor PNG
#   QUARN_ICON_PNG_<N>        the PNG of one size
#
# A resource script that embeds the .ico must be rebuilt when it changes:
#   set_source_files_properties(app.rc PROPERTIES OBJECT_DEPENDS "${QUARN_ICON_ICO}")
#   target_include_directories(app PRIVATE "${QUARN_ICON_DIR}")   # windres -I
#   add_dependencies(app <target>)
#
# The tools run on the build host, also in a cross build: rsvg-convert (librsvg2-bin),
# and for the .ico ImageMagick's magick or convert and icotool (icoutils).

include_guard(GLOBAL)

set(QUARN_ICON_ART_DIR "${CMAKE_CURRENT_LIST_DIR}/../res/icons")
cmake_path(NORMAL_PATH QUARN_ICON_ART_DIR)

# A cross toolchain may restrict find_program to its sysroot; these run here.
find_program(QUARN_RSVG_CONVERT rsvg-convert NO_CMAKE_FIND_ROOT_PATH)
find_program(QUARN_MAGICK NAMES magick convert NO_CMAKE_FIND_ROOT_PATH)
find_program(QUARN_ICOTOOL icotool NO_CMAKE_FIND_ROOT_PATH)

# The artwork for one pixel size: the small sizes have hand-hinted drawings.
function(_quarn_icon_art size out_var)
    if(EXISTS "${QUARN_ICON_ART_DIR}/GetQuarnMusicFile-${size}.svg")
        set(${out_var} "${QUARN_ICON_ART_DIR}/GetQuarnMusicFile-${size}.svg" PARENT_SCOPE)
    else()
        set(${out_var} "${QUARN_ICON_ART_DIR}/GetQuarnMusicFile.svg" PARENT_SCOPE)
    endif()
endfunction()

function(quarn_add_icons target)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "WITH_ICO" "OUTPUT_DIR" "")
    if(NOT ARG_OUTPUT_DIR)
        set(ARG_OUTPUT_DIR "${CMAKE_BINARY_DIR}/icons")
    endif()
    set(tools QUARN_RSVG_CONVERT)
    if(ARG_WITH_ICO)
        list(APPEND tools QUARN_MAGICK QUARN_ICOTOOL)
    endif()
    foreach(tool IN LISTS tools)
        if(NOT ${tool})
            message(FATAL_ERROR "The icons need rsvg-convert (librsvg2-bin), and the .ico also "
                                "ImageMagick and icotool (icoutils), on the build host; ${tool} was not found.")
        endif()
    endforeach()

    set(dir "${ARG_OUTPUT_DIR}")
    set(work "${dir}/ico")
    set(sizes 16 24 32 48 64 128 256)
    set(pngs "")
    foreach(size IN LISTS sizes)
        _quarn_icon_art(${size} art)
        set(png "${dir}/hicolor/${size}x${size}/apps/GetQuarnMusicFile.png")
        add_custom_command(OUTPUT "${png}"
            COMMAND "${CMAKE_COMMAND}" -E make_directory "${dir}/hicolor/${size}x${size}/apps"
            COMMAND "${QUARN_RSVG_CONVERT}" -w ${size} -h ${size} -f png -o "${png}" "${art}"
            DEPENDS "${art}"
            COMMENT "Rendering the ${size} px icon"
            VERBATIM)
        list(APPEND pngs "${png}")
        set(png_${size} "${png}")
    endforeach()

    set(ico "")
    if(ARG_WITH_ICO)
        # Palette images carry a 1-bit mask, so alpha is cut at half. icotool picks the
        # smallest depth that holds the colours (transparent counts as one), so 16 and
        # 256 colours give the 4 and 8 bpp entries.
        set(palette_pngs "")
        foreach(bits 4 8)
            math(EXPR colours "1 << ${bits}")
            foreach(size 48 32 24 16)
                set(out "${work}/${size}-${bits}bpp.png")
                add_custom_command(OUTPUT "${out}"
                    COMMAND "${CMAKE_COMMAND}" -E make_directory "${work}"
                    COMMAND "${QUARN_MAGICK}" "${png_${size}}"
                            -channel A -threshold 50% +channel
                            +dither -colors ${colours}
                            -strip -define png:exclude-chunks=date,time
                            "PNG8:${out}"
                    DEPENDS "${png_${size}}"
                    COMMENT "Reducing the ${size} px icon to ${colours} colours"
                    VERBATIM)
                list(APPEND palette_pngs "${out}")
            endforeach()
        endforeach()

        set(ico "${dir}/GetQuarnMusicFile.ico")
        # icotool keeps the order of its arguments; -r stores the file as PNG unchanged.
        add_custom_command(OUTPUT "${ico}"
            COMMAND "${QUARN_ICOTOOL}" -c -o "${ico}"
                    ${palette_pngs}
                    -r "${png_256}"
                    "${png_48}" "${png_32}" "${png_24}" "${png_16}"
            DEPENDS ${palette_pngs} "${png_256}" "${png_48}" "${png_32}" "${png_24}" "${png_16}"
            COMMENT "Assembling GetQuarnMusicFile.ico"
            VERBATIM)
    endif()

    add_custom_target(${target} ALL DEPENDS ${ico} ${pngs})
    set(svg "${QUARN_ICON_ART_DIR}/GetQuarnMusicFile.svg")
    set_target_properties(${target} PROPERTIES
        QUARN_ICON_DIR "${dir}"
        QUARN_ICON_ICO "${ico}"
        QUARN_ICON_HICOLOR_DIR "${dir}/hicolor"
        QUARN_ICON_SVG "${svg}"
        QUARN_ICON_PNGS "${pngs}")

    set(QUARN_ICONS_TARGET "${target}" PARENT_SCOPE)
    set(QUARN_ICON_DIR "${dir}" PARENT_SCOPE)
    set(QUARN_ICON_ICO "${ico}" PARENT_SCOPE)
    set(QUARN_ICON_HICOLOR_DIR "${dir}/hicolor" PARENT_SCOPE)
    set(QUARN_ICON_SVG "${svg}" PARENT_SCOPE)
    set(QUARN_ICON_SIZES "${sizes}" PARENT_SCOPE)
    set(QUARN_ICON_PNGS "${pngs}" PARENT_SCOPE)
    foreach(size IN LISTS sizes)
        set(QUARN_ICON_PNG_${size} "${png_${size}}" PARENT_SCOPE)
    endforeach()
endfunction()
