# Warnings apply to our own targets only (through hv_warnings), never to the
# dependencies' headers.
add_library(hv_warnings INTERFACE)
target_compile_options(hv_warnings INTERFACE -Wall -Wextra -Wformat-security)

# Keep floating-point results the same on every compiler and machine: no fused
# multiply-add unless the code asks for it.
add_compile_options(-ffp-contract=off)

if(HV_SANITIZER STREQUAL "address")
    set(_san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_compile_options(${_san})
    add_link_options(${_san})
elseif(HV_SANITIZER STREQUAL "thread")
    set(_san -fsanitize=thread -fno-omit-frame-pointer)
    add_compile_options(${_san})
    add_link_options(${_san})
elseif(NOT HV_SANITIZER STREQUAL "none")
    message(FATAL_ERROR "HV_SANITIZER must be none, address or thread")
endif()

if(HV_BUILD_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "The fuzz targets need clang: configure with -DCMAKE_CXX_COMPILER=clang++")
    endif()
    # The library is instrumented for coverage; the fuzz programs add the driver.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

# Assertion reports and log records name the source file relative to the
# project, the same on every machine that builds it.
add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
