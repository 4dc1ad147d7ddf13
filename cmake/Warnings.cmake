# Our own targets build with these; third-party headers come in as SYSTEM so they stay quiet.
add_library(vr50_warnings INTERFACE)
target_compile_options(vr50_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Werror)

# In a batch of files compiled as one, GCC takes every file after the first for a header and
# warns of the file-local types a class of that file holds; each file is its own source.
if(VR50_UNITY_LIBS AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(vr50_warnings INTERFACE -Wno-subobject-linkage)
endif()

# Sanitizer builds: -DVR50_SANITIZE=address (address + undefined) or thread.
set(VR50_SANITIZE "" CACHE STRING "Sanitizer build: address, thread, fuzzer or empty")
if(VR50_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(VR50_SANITIZE STREQUAL "fuzzer")
    # libFuzzer: every object is instrumented for coverage; the targets add the fuzzer's main.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(VR50_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

# Debug information as line tables only: enough for the sanitizers' and debuggers' stack traces,
# and an optimised tree builds about a quarter faster (test.sh's trees use it).
option(VR50_LINE_TABLES_ONLY "Debug information: line tables only" OFF)
if(VR50_LINE_TABLES_ONLY)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        add_compile_options(-gline-tables-only)
    else()
        add_compile_options(-g1)
    endif()
endif()

# lld links the large test programs in about half the CPU time of the default linker.
find_program(VR50_LLD ld.lld)
option(VR50_USE_LLD "Link with lld when it is installed" ON)
if(VR50_USE_LLD AND VR50_LLD)
    add_link_options(-fuse-ld=lld)
endif()
