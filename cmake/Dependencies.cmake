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
    version setupapi winmm imm32 cfgmgr32 dxgi d3d11 mfplat mfreadwrite mfuuid propsys)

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
