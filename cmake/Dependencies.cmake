# Imported targets over the dependency cache built by scripts/deps.sh.
function(deps_library name)
  cmake_parse_arguments(D "" "" "LIBS;INCLUDES;DEFS" ${ARGN})
  add_library(deps::${name} INTERFACE IMPORTED GLOBAL)
  set(libs "")
  foreach(l IN LISTS D_LIBS)
    if(EXISTS "${DEPS_PREFIX}/lib/${l}")
      list(APPEND libs "${DEPS_PREFIX}/lib/${l}")
    else()
      list(APPEND libs "${l}")
    endif()
  endforeach()
  set_target_properties(deps::${name} PROPERTIES
    INTERFACE_LINK_LIBRARIES "${libs}"
    INTERFACE_INCLUDE_DIRECTORIES "${D_INCLUDES}"
    INTERFACE_COMPILE_DEFINITIONS "${D_DEFS}")
  # Third-party headers are not ours to keep warning-free.
  set_target_properties(deps::${name} PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${D_INCLUDES}")
endfunction()

set(win32_libs winhttp ws2_32 bcrypt ole32 oleaut32 uuid shell32 shlwapi user32 gdi32 advapi32
    version setupapi winmm imm32 cfgmgr32 dxgi d3d11 mfuuid propsys)

deps_library(win32 LIBS ${win32_libs})
deps_library(fmt INCLUDES "${DEPS_PREFIX}/include" DEFS FMT_HEADER_ONLY)
deps_library(json INCLUDES "${DEPS_PREFIX}/include")
deps_library(stb INCLUDES "${DEPS_PREFIX}/include/stb")
deps_library(sdl3 LIBS libSDL3.a setupapi winmm imm32 version ole32 oleaut32 uuid gdi32 cfgmgr32
             INCLUDES "${DEPS_PREFIX}/include")
# The UI library with the launcher's options (src/screen/ui_config.h). A program that sets
# the target property LAUNCHER_UI_TEST_HOOKS links its build with the item hooks instead
# (the tests' UI driver defines them).
foreach(variant imgui imgui_te)
  add_library(deps::${variant}_archive STATIC IMPORTED GLOBAL)
  set_target_properties(deps::${variant}_archive PROPERTIES IMPORTED_LOCATION "${DEPS_PREFIX}/lib/lib${variant}.a")
endforeach()
deps_library(imgui INCLUDES "${DEPS_PREFIX}/include/imgui"
             DEFS IMGUI_DISABLE_OBSOLETE_FUNCTIONS "$<$<COMPILE_LANGUAGE:CXX>:IMGUI_USER_CONFIG=\"screen/ui_config.h\">")
set_property(TARGET deps::imgui APPEND PROPERTY INTERFACE_LINK_LIBRARIES
  "$<IF:$<BOOL:$<TARGET_PROPERTY:LAUNCHER_UI_TEST_HOOKS>>,deps::imgui_te_archive,deps::imgui_archive>")
deps_library(blake3 LIBS libblake3.a INCLUDES "${DEPS_PREFIX}/include")
deps_library(lz4 LIBS liblz4.a INCLUDES "${DEPS_PREFIX}/include")
deps_library(zlib LIBS z)
deps_library(gtest LIBS libgtest.a libgmock.a INCLUDES "${DEPS_PREFIX}/include")
deps_library(gtest_main LIBS libgtest_main.a deps::gtest)

# Media Foundation is imported with delayed loading, so the launcher starts where it is
# missing (the video then stays off): import libraries made by dlltool -y from our lists.
find_program(LAUNCHER_DLLTOOL NAMES x86_64-w64-mingw32-dlltool REQUIRED)
set(delay_libs "")
foreach(dll mfplat mfreadwrite)
  set(def "${CMAKE_SOURCE_DIR}/cmake/delayload/${dll}.def")
  set(lib "${CMAKE_BINARY_DIR}/delayload/lib${dll}_delay.a")
  add_custom_command(OUTPUT "${lib}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/delayload"
    COMMAND "${LAUNCHER_DLLTOOL}" -d "${def}" -D ${dll}.dll -y "${lib}"
    DEPENDS "${def}" VERBATIM)
  list(APPEND delay_libs "${lib}")
endforeach()
add_custom_target(media_foundation_delay_libs DEPENDS ${delay_libs})
add_library(media_foundation_delayed INTERFACE)
target_link_libraries(media_foundation_delayed INTERFACE ${delay_libs})
add_dependencies(media_foundation_delayed media_foundation_delay_libs)
add_library(deps::media_foundation ALIAS media_foundation_delayed)
