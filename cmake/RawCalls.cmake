# Raw calls: the raw file, process, symbol and input calls are made only by their one mechanism.
# After a target is built, tools/check-raw-calls.py reads every one of its objects' undefined
# symbols (nm) and fails the build on a raw call a rule does not allow there; the rules and each
# allowance (a source file and the calls it may make) are in the script, explained in
# tools/README.md. A file with an allowance is compiled outside the unity batches, so that its
# object, and no batch beside it, holds its calls.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(VR50_RAW_CALLS_SCRIPT ${PROJECT_SOURCE_DIR}/tools/check-raw-calls.py)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VR50_RAW_CALLS_SCRIPT})

# Keeps the sources the rule set allows raw calls out of the batches of targets made in `dir`.
function(vr50_raw_call_files set dir)
    execute_process(
        COMMAND ${Python3_EXECUTABLE} ${VR50_RAW_CALLS_SCRIPT} --set ${set} --mechanism-files
        OUTPUT_VARIABLE files RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "tools/check-raw-calls.py --mechanism-files failed")
    endif()
    foreach(file ${files})
        set_source_files_properties(${PROJECT_SOURCE_DIR}/${file} DIRECTORY ${dir}
            PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endforeach()
endfunction()

# Checks every object of the target once it is built; `source_dir` is the folder the target's
# sources are named from (its CMakeLists.txt's).
function(vr50_check_raw_calls target set source_dir)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${Python3_EXECUTABLE} ${VR50_RAW_CALLS_SCRIPT} --set ${set}
            --source-dir ${source_dir} --nm ${CMAKE_NM} $<TARGET_OBJECTS:${target}>
        COMMENT "Checking ${target}'s raw calls"
        COMMAND_EXPAND_LISTS VERBATIM)
endfunction()
