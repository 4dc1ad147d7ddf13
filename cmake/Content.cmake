# The game's content build: turns the text sources under content/ into the runtime asset tree
# ${BLOOMRALLY_ASSETS_DIR} (beside the game program) and copies the hand-written data under
# assets/ into it. One custom command per output (drawings: per batch), so a changed source
# rebuilds only what is made from it.
#
#   content/images.txt     drawings (SVG) rasterised at the listed sizes; frames packed into
#                          frame-map pages, with an animation description when asked
#   content/fonts.txt      vector fonts converted from Debian's font packages
#   content/audio/**.sfx   sound recipes      -> assets/audio/**.ogg
#   content/audio/**.score note scores        -> assets/audio/**.ogg (fluidsynth)
#   assets/**              hand-written data  -> copied as it is

# The program reads "assets" beside itself.
set(BLOOMRALLY_ASSETS_DIR ${CMAKE_BINARY_DIR}/assets)
if(TARGET bloomrally)
    get_target_property(game_dir bloomrally RUNTIME_OUTPUT_DIRECTORY)
    if(NOT game_dir)
        get_target_property(game_dir bloomrally BINARY_DIR)
    endif()
    set(BLOOMRALLY_ASSETS_DIR ${game_dir}/assets)
endif()
set(BLOOMRALLY_CONTENT_DIR ${CMAKE_SOURCE_DIR}/content)
set(BLOOMRALLY_CONTENT_WORK ${CMAKE_BINARY_DIR}/content)

# A tree can use the asset tree another tree has built instead of making its own: the content is
# the same in every configuration, and a sanitised tree's tools make it several times slower.
# The steps below are then defined but never run: nothing depends on them.
set(BLOOMRALLY_ASSETS_FROM "" CACHE PATH
    "An asset tree built by another build tree, used here instead of building the content")

pkg_check_modules(RSVG REQUIRED IMPORTED_TARGET librsvg-2.0 cairo)
pkg_check_modules(VORBISENC REQUIRED IMPORTED_TARGET vorbisenc vorbis ogg)
pkg_check_modules(FLUIDSYNTH REQUIRED IMPORTED_TARGET fluidsynth)
find_file(BLOOMRALLY_SOUNDFONT NAMES FluidR3_GM.sf2 TimGM6mb.sf2
    PATHS /usr/share/sounds/sf2 NO_DEFAULT_PATH)
if(NOT BLOOMRALLY_SOUNDFONT)
    message(FATAL_ERROR "No General MIDI sound font: install fluid-soundfont-gm (tools/install-deps.sh)")
endif()

# ---- tools ---------------------------------------------------------------------------------
# Built in every tree: the asset check runs atlaspack and soundsynth itself.
set(content_tools ${CMAKE_SOURCE_DIR}/tools/content)
add_executable(svgraster ${content_tools}/svgraster/svgraster.cpp)
target_link_libraries(svgraster PRIVATE PkgConfig::RSVG vr50_warnings)
add_executable(atlaspack ${content_tools}/atlaspack/atlaspack.cpp)
target_link_libraries(atlaspack PRIVATE ldlib vr50_warnings)
add_executable(soundsynth ${content_tools}/soundsynth/soundsynth.cpp)
target_include_directories(soundsynth PRIVATE ${content_tools}/common)
target_link_libraries(soundsynth PRIVATE PkgConfig::VORBISENC vr50_warnings)
add_executable(scorerender ${content_tools}/scorerender/scorerender.cpp)
target_include_directories(scorerender PRIVATE ${content_tools}/common)
target_link_libraries(scorerender PRIVATE PkgConfig::FLUIDSYNTH PkgConfig::VORBISENC vr50_warnings)
# The campaign's table and curve for the level designer (tools/campaign-curve.sh); the content
# build runs its check (below), which builds it where the content is built.
add_executable(campaigncurve EXCLUDE_FROM_ALL ${content_tools}/campaigncurve/campaigncurve.cpp)
target_link_libraries(campaigncurve PRIVATE ldlib PkgConfig::RSVG vr50_warnings)

# librsvg (through fontconfig and pango) and fluidsynth keep process-wide caches that they never
# free; in a sanitised build the leak checker would fail the content steps that use them.
set(content_quiet_leaks)
if(VR50_SANITIZE MATCHES "^(address|fuzzer)$")
    set(content_quiet_leaks ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0)
endif()

set(content_outputs)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${BLOOMRALLY_CONTENT_DIR}/images.txt ${BLOOMRALLY_CONTENT_DIR}/fonts.txt)

# ---- images and frame maps -----------------------------------------------------------------
# A map's page is made once all its frames are known: at the next "map" line or the end.
function(content_finish_map)
    if(NOT map_asset)
        return()
    endif()
    set(base ${BLOOMRALLY_ASSETS_DIR}/${map_asset})
    set(outputs ${base}.map.png ${base}.map.xml)
    set(anim_args)
    if(map_frametime)
        list(APPEND outputs ${base}.xml)
        set(anim_args --anim ${base}.xml --frametime ${map_frametime})
        foreach(sequence IN LISTS map_loops)
            list(APPEND anim_args --loop ${sequence})
        endforeach()
    endif()
    get_filename_component(dir ${base} DIRECTORY)
    add_custom_command(OUTPUT ${outputs}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
        COMMAND atlaspack --page ${base}.map.png --map ${base}.map.xml ${anim_args} ${map_args}
        DEPENDS atlaspack ${map_pngs}
        COMMENT "Packing ${map_asset}"
        VERBATIM)
    set(content_outputs ${content_outputs} ${outputs} PARENT_SCOPE)
endfunction()

# Drawings are rasterised in batches of up to this many, one svgraster run each: a run's start
# (librsvg and the libraries it loads) costs more than drawing a small picture. A changed drawing
# redraws its batch.
set(content_raster_batch 32)
set(raster_args)
set(raster_pngs)
set(raster_srcs)
set(raster_dirs)

function(content_raster svg png size where)
    if(NOT size MATCHES "^([0-9]+)x([0-9]+)$")
        message(FATAL_ERROR "${where}: size '${size}' is not WIDTHxHEIGHT")
    endif()
    set(src ${BLOOMRALLY_CONTENT_DIR}/images/${svg})
    if(NOT EXISTS ${src})
        message(FATAL_ERROR "${where}: no drawing ${src}")
    endif()
    get_filename_component(dir ${png} DIRECTORY)
    list(APPEND raster_args ${src} ${png} ${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
    list(APPEND raster_pngs ${png})
    list(APPEND raster_srcs ${src})
    list(APPEND raster_dirs ${dir})
    list(LENGTH raster_pngs pending)
    if(pending GREATER_EQUAL content_raster_batch)
        content_flush_rasters()
    endif()
    foreach(var raster_args raster_pngs raster_srcs raster_dirs)
        set(${var} ${${var}} PARENT_SCOPE)
    endforeach()
endfunction()

# Makes the command that draws the pending batch.
macro(content_flush_rasters)
    if(raster_pngs)
        list(REMOVE_DUPLICATES raster_dirs)
        list(REMOVE_DUPLICATES raster_srcs)
        list(LENGTH raster_pngs drawings)
        add_custom_command(OUTPUT ${raster_pngs}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${raster_dirs}
            COMMAND ${content_quiet_leaks} $<TARGET_FILE:svgraster> ${raster_args}
            DEPENDS svgraster ${raster_srcs}
            COMMENT "Drawing ${drawings} pictures"
            VERBATIM)
        set(raster_args)
        set(raster_pngs)
        set(raster_srcs)
        set(raster_dirs)
    endif()
endmacro()

file(STRINGS ${BLOOMRALLY_CONTENT_DIR}/images.txt image_lines)
set(map_asset "")
set(line_number 0)
foreach(line IN LISTS image_lines)
    math(EXPR line_number "${line_number} + 1")
    set(where "content/images.txt:${line_number}")
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
        continue()
    endif()
    separate_arguments(words UNIX_COMMAND "${line}")
    list(GET words 0 kind)
    list(LENGTH words count)
    if(kind STREQUAL "image" AND count EQUAL 4)
        list(GET words 1 asset)
        list(GET words 2 svg)
        list(GET words 3 size)
        set(png ${BLOOMRALLY_ASSETS_DIR}/${asset}.png)
        content_raster(${svg} ${png} ${size} ${where})
        list(APPEND content_outputs ${png})
    elseif(kind STREQUAL "map" AND (count EQUAL 2 OR count EQUAL 4 OR count EQUAL 6))
        content_finish_map()
        list(GET words 1 map_asset)
        set(map_frametime "")
        set(map_loops "")
        if(count GREATER_EQUAL 4)
            list(GET words 3 map_frametime)
        endif()
        if(count EQUAL 6)
            list(GET words 5 map_loops)
            string(REPLACE "," ";" map_loops "${map_loops}")
        endif()
        set(map_args)
        set(map_pngs)
    elseif(kind STREQUAL "frame" AND count EQUAL 6)
        if(NOT map_asset)
            message(FATAL_ERROR "${where}: a frame before any map")
        endif()
        list(GET words 1 name)
        list(GET words 2 svg)
        list(GET words 3 size)
        list(GET words 4 regx)
        list(GET words 5 regy)
        set(png ${BLOOMRALLY_CONTENT_WORK}/frames/${map_asset}/${name}.png)
        content_raster(${svg} ${png} ${size} ${where})
        list(APPEND map_args "${name}=${png}@${regx},${regy}")
        list(APPEND map_pngs ${png})
    else()
        message(FATAL_ERROR "${where}: expected 'image ASSET SVG WxH', 'map ASSET [frametime MS [loop SEQ,SEQ..]]' or 'frame NAME SVG WxH REGX REGY'")
    endif()
endforeach()
content_finish_map()
content_flush_rasters()

# ---- fonts ---------------------------------------------------------------------------------
# Latin-1, Latin Extended-A and the usual punctuation, as the built-in font has.
set(font_ranges 20-7e,a0-17f,2010-2027,2030-203a,20ac,2122,2190-2193,2212)
file(STRINGS ${BLOOMRALLY_CONTENT_DIR}/fonts.txt font_lines)
foreach(line IN LISTS font_lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
        continue()
    endif()
    separate_arguments(words UNIX_COMMAND "${line}")
    list(LENGTH words count)
    if(NOT count EQUAL 3)
        message(FATAL_ERROR "content/fonts.txt: expected 'ASSET FONTFILE PACKAGE' in '${line}'")
    endif()
    list(GET words 0 asset)
    list(GET words 1 ttf)
    list(GET words 2 package)
    if(NOT EXISTS ${ttf})
        message(FATAL_ERROR "Font ${ttf} for ${asset} is missing: install ${package} (tools/install-deps.sh)")
    endif()
    set(out ${BLOOMRALLY_ASSETS_DIR}/${asset})
    get_filename_component(dir ${out} DIRECTORY)
    add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
        COMMAND mvecconvert ${ttf} ${out} --ranges ${font_ranges}
        DEPENDS mvecconvert ${ttf}
        COMMENT "Converting ${asset}"
        VERBATIM)
    # The fonts' licences travel with them.
    get_filename_component(stem ${asset} NAME_WE)
    set(licence ${dir}/${stem}.copyright.txt)
    add_custom_command(OUTPUT ${licence}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
        COMMAND ${CMAKE_COMMAND} -E copy /usr/share/doc/${package}/copyright ${licence}
        DEPENDS /usr/share/doc/${package}/copyright
        VERBATIM)
    list(APPEND content_outputs ${out} ${licence})
endforeach()

# ---- sounds and music ----------------------------------------------------------------------
file(GLOB_RECURSE sound_sources CONFIGURE_DEPENDS RELATIVE ${BLOOMRALLY_CONTENT_DIR}
    ${BLOOMRALLY_CONTENT_DIR}/*.sfx ${BLOOMRALLY_CONTENT_DIR}/*.score)
foreach(rel IN LISTS sound_sources)
    string(REGEX REPLACE "\\.(sfx|score)$" ".ogg" out_rel ${rel})
    set(src ${BLOOMRALLY_CONTENT_DIR}/${rel})
    set(out ${BLOOMRALLY_ASSETS_DIR}/${out_rel})
    get_filename_component(dir ${out} DIRECTORY)
    if(rel MATCHES "\\.sfx$")
        set(command soundsynth ${src} ${out})
        set(tool soundsynth)
    else()
        set(command ${content_quiet_leaks} $<TARGET_FILE:scorerender> ${src} ${BLOOMRALLY_SOUNDFONT} ${out})
        set(tool scorerender)
    endif()
    add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
        COMMAND ${command}
        DEPENDS ${tool} ${src}
        COMMENT "Making ${out_rel}"
        VERBATIM)
    list(APPEND content_outputs ${out})
endforeach()

# ---- hand-written data ---------------------------------------------------------------------
file(GLOB_RECURSE data_files CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/assets
    ${CMAKE_SOURCE_DIR}/assets/*)
foreach(rel IN LISTS data_files)
    set(out ${BLOOMRALLY_ASSETS_DIR}/${rel})
    get_filename_component(dir ${out} DIRECTORY)
    add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
        COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/assets/${rel} ${out}
        DEPENDS ${CMAKE_SOURCE_DIR}/assets/${rel}
        COMMENT "Copying ${rel}"
        VERBATIM)
    list(APPEND content_outputs ${out})
endforeach()

if(NOT BLOOMRALLY_ASSETS_FROM)
    # The content check runs over the finished tree before anything is packed or played: a
    # refused level, name or upgrade fails the build (tools/contentcheck).
    set(content_checked ${BLOOMRALLY_CONTENT_WORK}/contentcheck.stamp)
    add_custom_command(OUTPUT ${content_checked}
        COMMAND ${content_quiet_leaks} $<TARGET_FILE:contentcheck> ${BLOOMRALLY_ASSETS_DIR}
            ${CMAKE_SOURCE_DIR}/tools/contentcheck/manifest.txt
        COMMAND ${CMAKE_COMMAND} -E touch ${content_checked}
        DEPENDS contentcheck ${content_outputs} ${CMAKE_SOURCE_DIR}/tools/contentcheck/manifest.txt
        COMMENT "Checking the content"
        VERBATIM)
    # The campaign table in assets/levels/README.md is the one the level files and the model
    # players' kept runs make, and every run played the level file there is now: a level file
    # changed without playing it again and remaking the table fails the build.
    file(GLOB campaign_levels CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/levels/level*.xml)
    set(campaign_runs ${content_tools}/campaigncurve/campaign-runs.tsv)
    set(campaign_checked ${BLOOMRALLY_CONTENT_WORK}/campaigncurve.stamp)
    add_custom_command(OUTPUT ${campaign_checked}
        COMMAND $<TARGET_FILE:campaigncurve> --check ${CMAKE_SOURCE_DIR}/assets/levels
            ${campaign_runs} ${CMAKE_SOURCE_DIR}/assets/levels/README.md
        COMMAND ${CMAKE_COMMAND} -E touch ${campaign_checked}
        DEPENDS campaigncurve ${campaign_levels} ${campaign_runs}
            ${CMAKE_SOURCE_DIR}/assets/levels/README.md
        COMMENT "Checking the campaign table against the level files"
        VERBATIM)
    add_custom_target(bloomrally_content ALL DEPENDS ${content_outputs} ${content_checked})
    # The table check is a target of its own, in the default build and before the game and the
    # asset tests, but not before the level tests: tools/campaign-curve.sh builds those to
    # remake the very table the check would refuse after a level change.
    add_custom_target(bloomrally_campaign_check ALL DEPENDS ${campaign_checked})
else()
    get_filename_component(assets_from ${BLOOMRALLY_ASSETS_FROM} ABSOLUTE)
    if(NOT IS_DIRECTORY ${assets_from} OR assets_from STREQUAL BLOOMRALLY_ASSETS_DIR)
        message(FATAL_ERROR "BLOOMRALLY_ASSETS_FROM: no asset tree of another build at ${assets_from}")
    endif()
    # The program still finds "assets" beside itself.
    get_filename_component(assets_parent ${BLOOMRALLY_ASSETS_DIR} DIRECTORY)
    add_custom_target(bloomrally_content ALL
        COMMAND ${CMAKE_COMMAND} -E make_directory ${assets_parent}
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${BLOOMRALLY_ASSETS_DIR}
        COMMAND ${CMAKE_COMMAND} -E create_symlink ${assets_from} ${BLOOMRALLY_ASSETS_DIR}
        COMMENT "Using the asset tree ${assets_from}"
        VERBATIM)
    set(BLOOMRALLY_ASSETS_DIR ${assets_from})
endif()

# Targets made after this file (the game, the tests) are hooked up once the whole tree is read:
# the program and the asset tests need the built asset tree.
function(bloomrally_content_hooks)
    if(TARGET bloomrally)
        add_dependencies(bloomrally bloomrally_content)
        if(TARGET bloomrally_campaign_check)
            add_dependencies(bloomrally bloomrally_campaign_check)
        endif()
    endif()
    if(TARGET test_game_assets)
        target_compile_definitions(test_game_assets PRIVATE
            BLOOMRALLY_ASSETS_DIR="${BLOOMRALLY_ASSETS_DIR}"
            BLOOMRALLY_ATLASPACK="$<TARGET_FILE:atlaspack>"
            BLOOMRALLY_SOUNDSYNTH="$<TARGET_FILE:soundsynth>"
            BLOOMRALLY_CAMPAIGNCURVE="$<TARGET_FILE:campaigncurve>")
        add_dependencies(test_game_assets bloomrally_content atlaspack soundsynth campaigncurve)
        if(TARGET bloomrally_campaign_check)
            add_dependencies(test_game_assets bloomrally_campaign_check)
        endif()
        target_link_libraries(test_game_assets PRIVATE vr50_contentcheck)
    endif()
    # The scenery pictures, the effect strips, the sprite references, shadow text, the
    # gardener's strip, the start-up tests, the fill bars, the score pop-up, the plants and pots,
    # the HUD, the dispenser and tokens, the level stage's results, end and developer keys, the
    # score table and the scenery bake bench draw the built content; the venue map's tests read
    # the shipped credits.
    foreach(target test_game_garden test_game_playloop test_game_stage test_game_fx test_game_sprite test_game_shadowtext test_game_gardener test_game_plant
            test_game_pot test_game_dispense test_game_screen test_game_progress test_game_popup test_game_hud test_game_flow
            test_game_results test_game_cheats test_game_scorescreen test_game_end bench_venue_bake
            test_game_editor test_game_upgrade test_game_disaster test_game_menu
            test_game_metamap test_game_venue
            test_game_shopart test_game_stageedit
            test_game_tutorial test_game_lessons test_game_levels test_game_campaign)
        if(TARGET ${target})
            target_compile_definitions(${target} PRIVATE
                BLOOMRALLY_ASSETS_DIR="${BLOOMRALLY_ASSETS_DIR}")
            add_dependencies(${target} bloomrally_content)
        endif()
    endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL bloomrally_content_hooks)
